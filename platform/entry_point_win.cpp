// WinMain of the Windows GUI program: makes the process safe to load DLLs and quiet about missing
// media, then runs the launcher on the main thread and ends the process with its result, as
// main() does on POSIX.
#include "platform/entry_point.h"

#include <windows.h>

#include "platform/program_start.h"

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
        if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    SetDllDirectoryW(L"");
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    restrictDllSearchToSystem32();
    // A drive without a medium (an empty card reader) fails the call that touched it instead of
    // raising the system's "no disk in the drive" box; the launcher reports the failure itself.
    SetErrorMode(SEM_FAILCRITICALERRORS);
    platform::exitProcess(platform::launcherMain());
}
