// The program's entry point: main() on POSIX (entry_point_posix.cpp), WinMain on Windows
// (entry_point_win.cpp). Both run launcherMain() on the main thread and end the process with its
// result without tearing down static objects, since detached transfer threads may still run.
// Linked into the executable only, never into the library the tests use.
#pragma once

namespace platform {

// The program's own body, defined by the program (app/main.cpp), not by this layer. Returns the
// process exit code. Main thread only.
int launcherMain();

}  // namespace platform
