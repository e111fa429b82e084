/*
 * Routes each call to its fake when one is set, otherwise to the platform's system function. The
 * fakes live in one shared object that setProgramStartForTesting replaces as a whole.
 */
#include "platform/program_start.h"

#include <cstdio>
#include <sstream>

namespace platform {
namespace {

ProgramStartFakes& fakes() {
    static ProgramStartFakes value;
    return value;
}

}  // namespace

bool startProgram(const std::string& path) {
    if (fakes().startProgram) return fakes().startProgram(path);
    return systemStartProgram(path);
}

bool startCommandLine(const std::string& commandLine, ShowMode show) {
    if (fakes().startCommandLine) return fakes().startCommandLine(commandLine, show);
    std::istringstream words(commandLine);
    std::vector<std::string> args;
    // Runs of blanks count as one: "tool  -x 1" gives three words. A blank line gives an empty
    // list, which systemStartArguments refuses.
    for (std::string word; words >> word;) args.push_back(word);
    return systemStartArguments(args, show);
}

bool openFolder(const std::string& folder) {
    if (fakes().openFolder) return fakes().openFolder(folder);
    return systemOpenFolder(folder);
}

void exitProcess(int code) {
    if (fakes().exitProcess) fakes().exitProcess(code);
    // _Exit on POSIX need not write out buffered stdio output.
    std::fflush(nullptr);
    systemExitProcess(code);
}

void setProgramStartForTesting(ProgramStartFakes value) {
    fakes() = std::move(value);
}

}  // namespace platform
