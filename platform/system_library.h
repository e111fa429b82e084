// Where the Windows program loads the system DLLs it delay-loads from: by their full path in the
// system folder (GetSystemDirectoryW), never by name. A load by name looks in the program's own
// folder first wherever SetDefaultDllDirectories is missing (Windows 7 without its update), and a
// DLL of the same name planted there (the browser's download folder) would run elevated. The
// delay-load hook of platform/entry_point_win.cpp builds each path with systemLibraryPath.
//
//   std::string path = platform::systemLibraryPath("C:\\Windows\\system32", "winhttp.dll");
//
// Pure, shared by both builds; the test seam is for the Windows program's tests.
#pragma once

#include <string>

namespace platform {

// `systemFolder` + "\\" + `dllName` (one separator, whether or not the folder ends in one), or ""
// when `dllName` is not a bare file name (empty, ".", "..", or holding '\\', '/' or ':') or the
// folder is empty: such a name is never looked up anywhere else either.
[[nodiscard]] std::string systemLibraryPath(const std::string& systemFolder,
                                            const std::string& dllName);

// Test seam: the Windows program's start-up then acts as on a Windows 7 without the update that
// brings SetDefaultDllDirectories (it skips that call). A test program calls it from a static
// initializer, before the entry point runs.
void hideDefaultDllDirectoriesForTesting();
[[nodiscard]] bool defaultDllDirectoriesHiddenForTesting();

// Test seam: the delay-load hook then builds its paths on `folder` instead of the system folder.
// A folder that holds none of the DLLs fails every load of the hook, so that the delay-load
// helper's own load by name runs, as it does wherever the load by the full path fails. A test
// program calls it from a static initializer, before the entry point runs.
void replaceSystemFolderForTesting(const std::string& folder);
// The folder given to replaceSystemFolderForTesting; empty when none was.
[[nodiscard]] const std::string& systemFolderReplacedForTesting();

}  // namespace platform
