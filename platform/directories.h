// The per-machine data directory every launcher folder is built on.
// Read it once at start with systemDataDirectory().
#pragma once

#include <string>

namespace platform {

// The directory the launcher keeps its folders under (the Windows directory on Windows;
// $XDG_DATA_HOME when set and absolute, else $HOME/.local/share on POSIX), without a trailing
// separator, in the system code page. Empty when it cannot be determined.
std::string systemDataDirectory();

}  // namespace platform
