// Linked into the entry-point probe (entry_point_probe.cpp) to start it with every load of the
// delay-load hook failing: the hook's paths lead into a folder that holds no DLL, so the
// delay-load helper loads each DLL by name itself, within the search start-up restricted to the
// system folder.
#include "platform/system_library.h"

namespace {

// Static initializers run before WinMain.
[[maybe_unused]] const bool replaced =
    (platform::replaceSystemFolderForTesting("Q:\\no such folder"), true);

}  // namespace
