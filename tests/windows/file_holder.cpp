// Another program holding a file, as a virus scanner does once a file is closed: opens the file
// for reading without sharing it with anyone (no other program may open, rename or delete it),
// writes the line "held" to the marker file, keeps it for the given milliseconds, lets it go and
// adds the lines "released" and "--end--". When it cannot open the file the marker says
// "failed <error>" and "--end--".
// Usage: orv_file_holder <file> <milliseconds> <marker file>
#include <windows.h>
// shellapi.h needs the definitions of windows.h first.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

namespace {

void mark(const wchar_t* marker, const char* text) {
    FILE* file = _wfopen(marker, L"ab");
    if (!file) return;
    std::fputs(text, file);
    std::fclose(file);
}

}  // namespace

// The arguments are read as UTF-16, so a path in any script reaches the file system whole.
int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 4) return 2;
    const HANDLE held = CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        char line[64];
        std::snprintf(line, sizeof line, "failed %lu\n--end--\n", GetLastError());
        mark(argv[3], line);
        return 1;
    }
    mark(argv[3], "held\n");
    Sleep(static_cast<DWORD>(_wtoi(argv[2])));
    CloseHandle(held);
    mark(argv[3], "released\n--end--\n");
    return 0;
}
