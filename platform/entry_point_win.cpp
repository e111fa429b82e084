// WinMain of the Windows GUI program: runs the launcher on the main thread and ends the process
// with its result, as main() does on POSIX.
#include "platform/entry_point.h"

#include <windows.h>

#include "platform/program_start.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    platform::exitProcess(platform::launcherMain());
}
