// main() of the POSIX program: runs the launcher and ends the process with its result.
#include "platform/entry_point.h"

#include "platform/program_start.h"

int main() {
    platform::exitProcess(platform::launcherMain());
}
