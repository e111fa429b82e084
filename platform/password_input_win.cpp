#include "platform/password_input.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <mutex>

namespace platform {

namespace {

// The console input whose echo the prompt turned off, and its mode before, while the prompt
// waits; the console control handler gives the mode back when the process is about to end.
std::mutex promptMutex;
HANDLE promptInput = INVALID_HANDLE_VALUE;
DWORD promptSavedMode = 0;

// Called by the system on its own thread for Ctrl+C, Ctrl+Break, the console window closed, the
// user logging off or the system shutting down: puts the console's echo back while the prompt
// waits, then lets the next handler act (in the end the default one, which ends the process).
BOOL WINAPI restoreConsoleOnEnd(DWORD /*event*/) {
    std::lock_guard<std::mutex> lock(promptMutex);
    if (promptInput != INVALID_HANDLE_VALUE) SetConsoleMode(promptInput, promptSavedMode);
    return FALSE;
}

// Turns echo off on `input` for the prompt, with the handler above in place first; false when
// the console's mode cannot be read (nothing to restore then).
bool echoOff(HANDLE input, DWORD& saved) {
    if (!GetConsoleMode(input, &saved)) return false;
    {
        std::lock_guard<std::mutex> lock(promptMutex);
        promptInput = input;
        promptSavedMode = saved;
    }
    (void)SetConsoleCtrlHandler(restoreConsoleOnEnd, TRUE);
    SetConsoleMode(input, (saved & ~ENABLE_ECHO_INPUT) | ENABLE_LINE_INPUT);
    return true;
}

// Gives `input` its mode back and takes the handler away.
void echoBack(HANDLE input, DWORD saved) {
    {
        std::lock_guard<std::mutex> lock(promptMutex);
        SetConsoleMode(input, saved);
        promptInput = INVALID_HANDLE_VALUE;
    }
    (void)SetConsoleCtrlHandler(restoreConsoleOnEnd, FALSE);
}

// The UTF-8 of `length` UTF-16 units, straight into `out` (replacing what it held). False when
// it does not fit.
bool utf8Into(const wchar_t* text, int length, SecretBuffer& out) {
    out.clear();
    if (length <= 0) return true;
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0 || !out.resize(static_cast<size_t>(size))) {
        out.clear();
        return false;
    }
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    return true;
}

}  // namespace

EnvironmentSecret environmentSecret(const char* name, SecretBuffer& value) {
    value.clear();
    wchar_t wideName[256];
    const int nameLength = MultiByteToWideChar(CP_UTF8, 0, name, -1, wideName, 256);
    if (nameLength <= 0) return EnvironmentSecret::Unset;
    const wchar_t* text = _wgetenv(wideName);
    if (!text) return EnvironmentSecret::Unset;
    if (!utf8Into(text, static_cast<int>(wcslen(text)), value)) return EnvironmentSecret::TooLong;
    return EnvironmentSecret::Read;
}

PasswordPrompt readPasswordFromTerminal(const std::string& prompt, SecretBuffer& password) {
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
    const bool restore = echoOff(input, saved);
    DWORD written = 0;
    if (output != INVALID_HANDLE_VALUE) {
        const int length = static_cast<int>(prompt.size());
        const int size = MultiByteToWideChar(CP_UTF8, 0, prompt.data(), length, nullptr, 0);
        if (size > 0) {
            std::wstring widePrompt(static_cast<size_t>(size), L'\0');
            MultiByteToWideChar(CP_UTF8, 0, prompt.data(), length, &widePrompt[0], size);
            WriteConsoleW(output, widePrompt.c_str(), static_cast<DWORD>(widePrompt.size()),
                          &written, nullptr);
        }
    }
    // One line of up to 1023 units; a longer one is read to its end and dropped.
    wchar_t line[1024];
    DWORD got = 0;
    bool read = ReadConsoleW(input, line, 1024, &got, nullptr) != 0;
    // A full buffer without the line end: the line goes on in the console's input.
    const bool fits = !(got == 1024 && line[got - 1] != L'\n');
    bool ended = fits;
    while (read && !ended) {
        wchar_t rest[256];
        DWORD more = 0;
        read = ReadConsoleW(input, rest, 256, &more, nullptr) != 0;
        ended = more == 0 || rest[more - 1] == L'\n';
        SecureZeroMemory(rest, sizeof rest);
        if (more == 0) break;
    }
    if (restore) echoBack(input, saved);
    if (output != INVALID_HANDLE_VALUE) {
        WriteConsoleW(output, L"\r\n", 2, &written, nullptr);
        CloseHandle(output);
    }
    CloseHandle(input);
    PasswordPrompt result = PasswordPrompt::Failed;
    if (read && fits) {
        int length = static_cast<int>(got);
        while (length > 0 && (line[length - 1] == L'\n' || line[length - 1] == L'\r')) --length;
        result = utf8Into(line, length, password) ? PasswordPrompt::Read : PasswordPrompt::TooLong;
    } else if (read && !fits) {
        result = PasswordPrompt::TooLong;
    }
    SecureZeroMemory(line, sizeof line);
    if (result != PasswordPrompt::Read) password.clear();
    return result;
}

}  // namespace platform
