#include "platform/directories.h"

#include <windows.h>

namespace platform {

std::string systemDataDirectory() {
    // The Windows directory (such as C:\Windows) in a zero-filled buffer of 100 bytes; a longer
    // directory is not supported and reads as empty.
    char buffer[100] = {};
    const UINT length = GetWindowsDirectoryA(buffer, sizeof buffer);
    if (length == 0 || length >= sizeof buffer) return std::string();
    return std::string(buffer);
}

}  // namespace platform
