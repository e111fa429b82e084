#include "platform/disk_space.h"

#include <sys/statvfs.h>

namespace platform {
bool systemFreeBytesAvailable(const std::string& folder, int64_t& bytes) {
    if (folder.empty() || folder[0] != '/') return false;
    // The folder may not exist yet: ask for the nearest existing ancestor, which lies on the
    // volume the folder will be created on.
    std::string probe = folder;
    struct statvfs st;
    while (statvfs(probe.c_str(), &st) != 0) {
        size_t slash = probe.find_last_of('/');
        if (slash == std::string::npos) return false;
        if (slash == 0) {
            if (probe == "/") return false;
            probe = "/";
        } else {
            probe.resize(slash);
        }
    }
    bytes = static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
    return true;
}

}  // namespace platform
