// Snapshot of running processes and the running executable's own path.
// Use listProcessExeNames to count copies of a program; executablePath for the module file name.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Full path of the running executable (the module file name), in the system code page.
// Returns an empty text on failure.
std::string executablePath();

// Fills `names` with the executable file name (no folder) of every running process, this one
// included. Returns false when no snapshot can be taken; `names` is then empty.
[[nodiscard]] bool listProcessExeNames(std::vector<std::string>& names);

}  // namespace platform
