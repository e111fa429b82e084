/*
 * Picks the data directory from the environment, XDG_DATA_HOME before HOME, without checking that
 * it exists.
 */
#include "platform/directories.h"

#include <cstdlib>

namespace platform {

std::string systemDataDirectory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string dir;
    // A relative XDG_DATA_HOME counts as unset and falls through to HOME.
    if (xdg && xdg[0] == '/') {
        dir = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return std::string();
        dir = std::string(home) + "/.local/share";
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

}  // namespace platform
