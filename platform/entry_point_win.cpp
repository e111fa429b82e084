// WinMain of the Windows GUI program: makes the process safe to load DLLs and quiet about missing
// media, then runs the launcher on the main thread and ends the process with its result, as
// main() does on POSIX.
#include "platform/entry_point.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <delayimp.h>

#include <string>

#include "platform/program_start.h"
#include "platform/system_library.h"
#include "platform/utf16.h"

namespace {

// From here on, DLLs loaded by name come from System32 only: never from the program's folder
// (the browser's download folder, writable by anyone who could plant a DLL there) nor from the
// current directory. The DLLs that are not KnownDLLs are delay-loaded (cmake/windows.cmake), so
// they are first looked for after this. SetDefaultDllDirectories is looked up at run time since
// Windows 7 has it only with an update, and the program must still start there; without it,
// SetDllDirectoryW(L"") at least takes the current directory out of the search.
void restrictDllSearchToSystem32() {
    using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
        // Through void (*)(): the function type GCC lets any function pointer be cast from.
        const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
        if (setDefault && !platform::defaultDllDirectoriesHiddenForTesting()) {
            setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
        }
    }
    SetDllDirectoryW(L"");
}

// The delay-load helper's hook, before it loads a delay-loaded DLL: loads it by its full path in
// the system folder, so that no search by name ever runs. Where SetDefaultDllDirectories is
// missing (Windows 7 without its update) such a search would begin in the program's folder. The
// DLL's own imports are then looked for beside it, in the system folder, first
// (LOAD_WITH_ALTERED_SEARCH_PATH). Other notifications, and a name that is not a bare file name,
// are left to the helper.
FARPROC WINAPI loadDelayedDllFromSystemFolder(unsigned notification, PDelayLoadInfo info) {
    if (notification != dliNotePreLoadLibrary || !info || !info->szDll) return nullptr;
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    const std::string& replaced = platform::systemFolderReplacedForTesting();
    const std::string path = platform::systemLibraryPath(
        replaced.empty() ? platform::utf16ToUtf8(std::wstring(folder, length)) : replaced,
        info->szDll);
    if (path.empty()) return nullptr;
    HMODULE module = LoadLibraryExW(platform::utf8ToUtf16(path).c_str(), nullptr,
                                    LOAD_WITH_ALTERED_SEARCH_PATH);
    // The helper takes the module handle in the hook's function-pointer result.
    return reinterpret_cast<FARPROC>(module);
}

}  // namespace

// Read by the C runtime's delay-load helper (__delayLoadHelper2) before each DLL it loads. Defined
// here, in the program's own object, so the link takes it instead of the runtime's empty one (C
// linkage from its declaration in delayimp.h).
PfnDliHook __pfnDliNotifyHook2 = loadDelayedDllFromSystemFolder;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    restrictDllSearchToSystem32();
    // A drive without a medium (an empty card reader) fails the call that touched it instead of
    // raising the system's "no disk in the drive" box; the launcher reports the failure itself.
    SetErrorMode(SEM_FAILCRITICALERRORS);
    platform::exitProcess(platform::launcherMain());
}
