#include "platform/password_input.h"

#include <windows.h>

#include <cstdlib>
#include <vector>

namespace platform {

namespace {

std::string toUtf8(const wchar_t* text, int length) {
    if (length <= 0) return std::string();
    int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], size, nullptr, nullptr);
    return out;
}

std::wstring toWide(const std::string& text) {
    if (text.empty()) return std::wstring();
    int length = static_cast<int>(text.size());
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (size <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, &out[0], size);
    return out;
}

}  // namespace

bool environmentText(const char* name, std::string& value) {
    std::wstring wideName = toWide(name);
    const wchar_t* text = _wgetenv(wideName.c_str());
    if (!text) return false;
    value = toUtf8(text, static_cast<int>(wcslen(text)));
    return true;
}

PasswordPrompt readPasswordFromTerminal(const std::string& prompt, std::string& password) {
    password.clear();
    // The console itself, not the standard handles: a password is typed, never piped in.
    HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) return PasswordPrompt::NoTerminal;
    HANDLE output =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD saved = 0;
    bool restore = GetConsoleMode(input, &saved) != 0;
    if (restore) SetConsoleMode(input, (saved & ~ENABLE_ECHO_INPUT) | ENABLE_LINE_INPUT);
    std::wstring widePrompt = toWide(prompt);
    DWORD written = 0;
    if (output != INVALID_HANDLE_VALUE) {
        WriteConsoleW(output, widePrompt.c_str(), static_cast<DWORD>(widePrompt.size()), &written,
                      nullptr);
    }
    std::vector<wchar_t> line(1024);
    DWORD got = 0;
    bool read =
        ReadConsoleW(input, line.data(), static_cast<DWORD>(line.size()), &got, nullptr) != 0;
    if (restore) SetConsoleMode(input, saved);
    if (output != INVALID_HANDLE_VALUE) {
        WriteConsoleW(output, L"\r\n", 2, &written, nullptr);
        CloseHandle(output);
    }
    CloseHandle(input);
    if (!read) return PasswordPrompt::Failed;
    int length = static_cast<int>(got);
    while (length > 0 && (line[length - 1] == L'\n' || line[length - 1] == L'\r')) --length;
    password = toUtf8(line.data(), length);
    SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
    return PasswordPrompt::Read;
}

}  // namespace platform
