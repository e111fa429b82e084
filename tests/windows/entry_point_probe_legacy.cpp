// Linked into the entry-point probe (entry_point_probe.cpp) to start it as on a Windows 7 without
// the update that brings SetDefaultDllDirectories: the DLL search then still begins in the
// program's folder, and only the delay-load hook keeps a DLL planted there out.
#include "platform/system_library.h"

namespace {

// Static initializers run before WinMain.
[[maybe_unused]] const bool hidden = (platform::hideDefaultDllDirectoriesForTesting(), true);

}  // namespace
