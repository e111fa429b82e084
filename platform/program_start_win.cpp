#include "platform/program_start.h"

#include <windows.h>
// shellapi.h needs the definitions of windows.h first.
#include <shellapi.h>

#include <vector>

#include "platform/utf16.h"

namespace platform {
namespace {

// One argument quoted so the started program's command-line parser reads it back unchanged:
// backslashes before a quote are doubled, quotes are escaped.
std::string quoteArgument(const std::string& arg) {
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

// Starts `program` itself (never a program found by searching the folders of PATH, never a
// shell) with the given arguments, and returns without waiting for it.
bool spawn(const std::vector<std::string>& args, int showCommand) {
    if (args.empty() || args[0].empty()) return false;
    std::string commandLine;
    for (const std::string& arg : args) {
        if (!commandLine.empty()) commandLine += ' ';
        commandLine += quoteArgument(arg);
    }
    const std::wstring wideLine = utf8ToUtf16(commandLine);
    std::vector<wchar_t> mutableLine(wideLine.begin(), wideLine.end());
    mutableLine.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(showCommand);
    PROCESS_INFORMATION process = {};
    // A started program gets the system's default error mode, not the launcher's quiet one.
    if (!CreateProcessW(utf8ToUtf16(args[0]).c_str(), mutableLine.data(), nullptr, nullptr, FALSE,
                        CREATE_DEFAULT_ERROR_MODE, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace

bool systemStartProgram(const std::string& path) {
    if (path.empty()) return false;
    return spawn({path}, SW_SHOWNORMAL);
}

bool systemStartArguments(const std::vector<std::string>& args, ShowMode show) {
    return spawn(args, show == ShowMode::Maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
}

bool systemOpenFolder(const std::string& folder) {
    if (folder.empty()) return false;
    // ShellExecute reports success with a value above 32.
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", utf8ToUtf16(folder).c_str(), nullptr,
                                           nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

void systemExitProcess(int code) {
    ExitProcess(static_cast<UINT>(code));
}

bool isDirectlyStartableName(const std::string& fileName) {
    static const char kSuffix[] = ".exe";
    const size_t suffixLength = sizeof kSuffix - 1;
    if (fileName.size() <= suffixLength) return false;
    const std::string ending = fileName.substr(fileName.size() - suffixLength);
    for (size_t i = 0; i < suffixLength; ++i) {
        char c = ending[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kSuffix[i]) return false;
    }
    return true;
}

}  // namespace platform
