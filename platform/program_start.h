// Starting other programs: by path, by command line, and opening a folder in the file manager.
// All calls return at once without waiting for the started program; none goes through a shell.
// program_start.cpp holds the calls and their test seam for every platform; the system parts
// behind them (system*) are each platform's own (program_start_posix.cpp, program_start_win.cpp).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

enum class ShowMode { Normal, Maximized };

// Starts the program at `path` (system code page) with no arguments. On POSIX the owner's execute
// bit is set first. Returns false when it cannot be started.
bool startProgram(const std::string& path);

// Starts a command line: split on blanks, the first word is the program. Returns false when it
// cannot be started.
bool startCommandLine(const std::string& commandLine, ShowMode show);

// Opens `folder` in the desktop's file manager. Returns false when that cannot be started.
bool openFolder(const std::string& folder);

// True when an installer named `fileName` (a plain file name) is a program this platform starts
// itself, so that what starts is the file the launcher checked. Windows: a name ending in ".exe"
// in any letter case (a ".bat" or ".cmd" would be read again by path, after the check, by the
// command interpreter). POSIX: any name. Pure; any thread.
[[nodiscard]] bool isDirectlyStartableName(const std::string& fileName);

// Ends the process at once with `code`, without running destructors of static objects.
[[noreturn]] void exitProcess(int code);

// What the seam records and answers. Each member, when set, replaces the real call.
struct ProgramStartFakes {
    std::function<bool(const std::string& path)> startProgram;
    std::function<bool(const std::string& commandLine, ShowMode show)> startCommandLine;
    std::function<bool(const std::string& folder)> openFolder;
    std::function<void(int code)> exitProcess;  // must not return: throw or longjmp in tests
};

// Test seam: replaces the calls above; a default-constructed value restores the real ones.
void setProgramStartForTesting(ProgramStartFakes fakes);

// The platform's parts behind the calls above, with their contracts and no test seam. Only
// program_start.cpp calls them. systemStartArguments starts args[0] with the rest as its
// arguments; false for an empty list or program.
bool systemStartProgram(const std::string& path);
bool systemStartArguments(const std::vector<std::string>& args, ShowMode show);
bool systemOpenFolder(const std::string& folder);
[[noreturn]] void systemExitProcess(int code);

}  // namespace platform
