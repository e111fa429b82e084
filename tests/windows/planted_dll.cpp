// A DLL planted beside a program in the Windows tests, under the names of system DLLs the program
// uses: when loaded, it leaves "planted.loaded" in its own folder. It exports nothing, so a
// program that really binds to it cannot run either.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return TRUE;
    wchar_t* slash = wcsrchr(path, L'\\');
    if (!slash || (slash - path) + 16 >= MAX_PATH) return TRUE;
    wcscpy(slash + 1, L"planted.loaded");
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return TRUE;
}
