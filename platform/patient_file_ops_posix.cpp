#include "platform/patient_file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/file_identity.h"

namespace platform {
namespace {

// A file in use by another program is never locked against renaming or removal on POSIX; only a
// busy mount point or a running program's image on some systems answer like that.
FileOpAttempt classify(int error) {
    return error == EBUSY || error == ETXTBSY ? FileOpAttempt::Busy : FileOpAttempt::Failed;
}

// The name at `path` opened as a name only (a link in its place is its own name) to check that
// it is the download folder's own file with one name (platform/file_identity.h) before it is
// renamed or removed: Done when it is, Missing when nothing is there, Failed otherwise.
FileOpAttempt checkIdentity(const std::string& path) {
    const int fd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? FileOpAttempt::Missing : FileOpAttempt::Failed;
    const FileIdentity identity = identifyOpenedFile(path, fd);
    close(fd);
    return identity == FileIdentity::Own ? FileOpAttempt::Done : FileOpAttempt::Failed;
}

}  // namespace

FileOpAttempt systemRenameAttempt(const std::string& from, const std::string& to) {
    struct stat st;
    if (from.empty() || lstat(from.c_str(), &st) != 0) {
        return errno == ENOENT ? FileOpAttempt::Missing : FileOpAttempt::Failed;
    }
    // rename() itself never follows a link on either side; a link at `from` would carry it over.
    if (!S_ISREG(st.st_mode)) return FileOpAttempt::Failed;
    const FileOpAttempt identity = checkIdentity(from);
    if (identity != FileOpAttempt::Done) return identity;
    if (std::rename(from.c_str(), to.c_str()) == 0) return FileOpAttempt::Done;
    return classify(errno);
}

FileOpAttempt systemRemoveAttempt(const std::string& path) {
    if (path.empty()) return FileOpAttempt::Missing;
    const FileOpAttempt identity = checkIdentity(path);
    if (identity != FileOpAttempt::Done) return identity;
    if (!path.empty() && unlink(path.c_str()) == 0) return FileOpAttempt::Done;
    if (path.empty() || errno == ENOENT) return FileOpAttempt::Missing;
    return classify(errno);
}

}  // namespace platform
