/*
 * Asks a POSIX system for the real path of an open descriptor or folder and for a file's link
 * count, and compares such paths byte by byte.
 */
#include "platform/file_identity.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace platform {

RealPathAnswer systemRealPathOfHandle(intptr_t nativeHandle, std::string& path) {
    const std::string link = "/proc/self/fd/" + std::to_string(nativeHandle);
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size() - 1);
    if (length < 0) {
        // Without /proc the system offers no name for a descriptor.
        return errno == ENOENT || errno == ENOTDIR ? RealPathAnswer::NotOffered
                                                   : RealPathAnswer::Failed;
    }
    // readlink cuts a long target without an error and adds no terminator, so a result that fills
    // all PATH_MAX bytes offered may be cut and counts as Failed.
    if (static_cast<size_t>(length) >= buffer.size() - 1) return RealPathAnswer::Failed;
    path.assign(buffer.data(), static_cast<size_t>(length));
    return RealPathAnswer::Known;
}

bool systemRealPathOfFolder(const std::string& folder, std::string& path) {
    // Given a null buffer, realpath allocates the result itself, hence the free below.
    char* real = realpath(folder.c_str(), nullptr);
    if (!real) return false;
    path = real;
    free(real);
    return true;
}

int64_t systemLinkCount(intptr_t nativeHandle) {
    struct stat st;
    if (fstat(static_cast<int>(nativeHandle), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_nlink);
}

bool systemPathInside(const std::string& path, const std::string& folder) {
    if (folder == "/") return path.size() > 1 && path[0] == '/';
    // With folder "/a/b", "/a/b/c" passes, "/a/bcd" fails at the separator and "/a/b/" is too
    // short.
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

}  // namespace platform
