#include "platform/patient_file_ops.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform {
namespace {

// A file in use by another program is never locked against renaming or removal on POSIX; only a
// busy mount point or a running program's image on some systems answer like that.
FileOpAttempt classify(int error) {
    return error == EBUSY || error == ETXTBSY ? FileOpAttempt::Busy : FileOpAttempt::Failed;
}

}  // namespace

FileOpAttempt systemRenameAttempt(const std::string& from, const std::string& to) {
    struct stat st;
    if (from.empty() || lstat(from.c_str(), &st) != 0) {
        return errno == ENOENT ? FileOpAttempt::Missing : FileOpAttempt::Failed;
    }
    // rename() itself never follows a link on either side; a link at `from` would carry it over.
    if (!S_ISREG(st.st_mode)) return FileOpAttempt::Failed;
    if (std::rename(from.c_str(), to.c_str()) == 0) return FileOpAttempt::Done;
    return classify(errno);
}

FileOpAttempt systemRemoveAttempt(const std::string& path) {
    if (!path.empty() && unlink(path.c_str()) == 0) return FileOpAttempt::Done;
    if (path.empty() || errno == ENOENT) return FileOpAttempt::Missing;
    return classify(errno);
}

}  // namespace platform
