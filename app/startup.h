// Process start-up: the single-instance guard and the launcher's start sequence.
// main() calls runLauncher() and returns its result.
#pragma once

#include <string>

// File name (no folder) of the running executable.
std::string getExeFileName();

// True when more than one running process has the executable file name `exeName`, compared
// without regard to letter case (this process is one of them). False when no process snapshot
// can be taken (after printing a diagnostic line).
bool isAlreadyRunning(const std::string& exeName);

// Runs the whole launcher: guard, folders, main window, controller, event loop. Returns 0 when
// the main window has been closed or a second copy was refused.
int runLauncher();
