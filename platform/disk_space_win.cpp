#include "platform/disk_space.h"

#include <windows.h>

namespace platform {
namespace {

FreeSpaceQuery& freeSpaceOverride() {
    static FreeSpaceQuery query;
    return query;
}

bool isDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool freeBytesAvailable(const std::string& folder, int64_t& bytes) {
    if (freeSpaceOverride()) return freeSpaceOverride()(folder, bytes);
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

void setFreeSpaceForTesting(FreeSpaceQuery query) {
    freeSpaceOverride() = std::move(query);
}

}  // namespace platform
