// Ctrl+C at the publisher tool's password prompt in a Windows console gives the console its echo
// back before the process ends. The prompt runs in the prompt probe (password_prompt_probe.cpp),
// a child attached to this test's own console; the test sends Ctrl+C to the console and reads the
// console's mode back once the child has ended. In a program of its own, as it replaces the
// process's console. Wine gives a console a mode to read back only with a display (its console
// host draws a window); without one the test is skipped. Under wine Ctrl+C ends the prompt's read
// rather than the process, and wine generates no Ctrl+Break: there the test shows that the echo
// comes back, not the handler's part in it.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>

#include "platform/process_list.h"
#include "platform/utf16.h"

namespace {

bool underWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// This test outlives the Ctrl+C it sends to its console.
BOOL WINAPI keepRunning(DWORD event) {
    return event == CTRL_C_EVENT ? TRUE : FALSE;
}

std::wstring besideThisProgram(const std::string& name) {
    const std::string self = platform::executablePath();
    return platform::utf8ToUtf16(self.substr(0, self.find_last_of('\\')) + "\\" + name);
}

TEST(WinPasswordPrompt, CtrlCGivesTheConsoleItsEchoBack) {
    FreeConsole();
    if (!AllocConsole()) GTEST_SKIP() << "no console could be made";
    const HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(input, INVALID_HANDLE_VALUE);
    DWORD before = 0;
    if (!GetConsoleMode(input, &before)) {
        CloseHandle(input);
        GTEST_SKIP() << "the console has no mode to read back (wine without a display)";
    }
    ASSERT_TRUE(before & ENABLE_ECHO_INPUT);
    ASSERT_TRUE(SetConsoleCtrlHandler(keepRunning, TRUE));

    std::wstring command = L"\"" + besideThisProgram("orv_password_prompt_probe.exe") + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &child));
    // The prompt waits once it has turned the echo off.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool echoOff = false;
    while (!echoOff && std::chrono::steady_clock::now() < deadline) {
        DWORD mode = 0;
        echoOff = GetConsoleMode(input, &mode) && !(mode & ENABLE_ECHO_INPUT);
        if (!echoOff && WaitForSingleObject(child.hProcess, 20) == WAIT_OBJECT_0) break;
    }
    ASSERT_TRUE(echoOff) << "the prompt never turned the echo off";

    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    ASSERT_EQ(WaitForSingleObject(child.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(child.hProcess, &code));
    // Windows ends the prompt's process through the handlers.
    if (!underWine()) {
        EXPECT_EQ(code, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
    }
    DWORD after = 0;
    ASSERT_TRUE(GetConsoleMode(input, &after));
    EXPECT_EQ(after, before);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    CloseHandle(input);
    SetConsoleCtrlHandler(keepRunning, FALSE);
}

}  // namespace
