#include "platform/disk_space.h"

#include <windows.h>

namespace platform {
namespace {

bool isDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool systemFreeBytesAvailable(const std::string& folder, int64_t& bytes) {
    // Only a folder on a drive ("D:\..." or "D:/...") is absolute here; its root, the first
    // three characters, names the volume even when the folder does not exist yet.
    if (folder.size() < 3 || !isDriveLetter(folder[0]) || folder[1] != ':' ||
        (folder[2] != '\\' && folder[2] != '/')) {
        return false;
    }
    const std::string root = folder.substr(0, 2) + "\\";
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExA(root.c_str(), &available, nullptr, nullptr)) return false;
    bytes = static_cast<int64_t>(available.QuadPart);
    return true;
}

}  // namespace platform
