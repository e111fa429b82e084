// The Windows entry point of the GUI program: runs the launcher's start-up on the main thread
// and ends the process with its result, as main() does elsewhere. Linked into the executable
// only, never into the library the tests use.
#include <windows.h>

#include "app/startup.h"
#include "platform/program_start.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const int result = runLauncher();
    // Detached transfer threads may still run: end without tearing down static objects.
    platform::exitProcess(result);
}
