#include "platform/program_start.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

extern char** environ;

namespace platform {
namespace {

// Starts argv[0] with the given arguments, searching PATH when it has no slash. No shell is
// involved, so blanks, quotes or semicolons in a path are never interpreted.
bool spawn(const std::vector<std::string>& args) {
    if (args.empty() || args[0].empty()) return false;
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    return rc == 0;
}

}  // namespace

bool systemStartProgram(const std::string& path) {
    if (path.empty()) return false;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IXUSR)) {
        chmod(path.c_str(), st.st_mode | S_IXUSR);
    }
    // A relative path must not be looked up on PATH: give it an explicit folder.
    std::string program = path.find('/') == std::string::npos ? "./" + path : path;
    return spawn({program});
}

// A desktop window manager decides how a started program's window is shown.
bool systemStartArguments(const std::vector<std::string>& args, ShowMode) {
    return spawn(args);
}

bool systemOpenFolder(const std::string& folder) {
    return spawn({"xdg-open", folder});
}

void systemExitProcess(int code) {
    std::_Exit(code);
}

bool isDirectlyStartableName(const std::string&) {
    // The launcher starts the file it holds itself (by its descriptor or its checked path); no
    // interpreter is chosen by the name.
    return true;
}

}  // namespace platform
