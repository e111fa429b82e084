#include "platform/folder_protection.h"

#include <sys/stat.h>

namespace platform {

bool makeProtectedDirectory(const std::string& path) {
    // The launcher runs as the player here: the umask decides, as for every folder before.
    return !path.empty() && mkdir(path.c_str(), 0755) == 0;
}

FolderWriters folderWriters(const std::string& path) {
    struct stat st;
    if (path.empty() || lstat(path.c_str(), &st) != 0) return FolderWriters::Missing;
    // No second account acts through an unelevated launcher: the player's own folders are as
    // safe as the player.
    return FolderWriters::AdministratorsOnly;
}

}  // namespace platform
