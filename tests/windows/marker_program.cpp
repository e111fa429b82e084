// A stand-in for an installer in the Windows tests: records that it ran by writing
// "<its own path>.ran", one line per argument it was given (UTF-8) and then the line "--end--",
// then ends with exit code 0. The file exists before the arguments are in it: a reader polls for
// the last line. Wide calls throughout, so it runs from a folder whose name the ANSI code page
// cannot hold.
#include <windows.h>
// shellapi.h needs the definitions of windows.h first.
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

}  // namespace

int main() {
    wchar_t self[MAX_PATH] = {};
    if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return 1;
    const std::wstring marker = std::wstring(self) + L".ran";
    FILE* file = _wfopen(marker.c_str(), L"wb");
    if (!file) return 1;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; argv && i < argc; ++i) std::fprintf(file, "%s\n", utf8(argv[i]).c_str());
    if (argv) LocalFree(argv);
    std::fprintf(file, "--end--\n");
    std::fclose(file);
    return 0;
}
