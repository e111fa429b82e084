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

FileOpAttempt missingOr(FileOpAttempt otherwise) {
    return errno == ENOENT ? FileOpAttempt::Missing : otherwise;
}

// The folder part and the file name of `path`; false when it names no file in a folder.
bool splitPath(const std::string& path, std::string& folder, std::string& name) {
    const size_t separator = path.find_last_of('/');
    folder = separator == std::string::npos ? "."
             : separator == 0               ? "/"
                                            : path.substr(0, separator);
    name = separator == std::string::npos ? path : path.substr(separator + 1);
    return !name.empty() && name != "." && name != "..";
}

// The folder a file lies in, held open, and the file's name in it. The check and the rename or
// removal that follows all act relative to the open folder: a folder on the way that is moved
// away, or replaced by a link, after the folder was opened cannot lead them elsewhere. Links among
// the folders up to it are followed when it is opened (a download folder that is itself a link
// works); where the file then really lies is what the check compares with the trusted folder.
class OpenFolder {
  public:
    OpenFolder() = default;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder() {
        if (fd_ >= 0) close(fd_);
    }

    // Opens the folder of `path`: Done, Missing when the folder is not there, or Failed (also
    // for a path that names no file in a folder).
    FileOpAttempt open(const std::string& path) {
        if (!splitPath(path, folder_, name_)) return FileOpAttempt::Failed;
        fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) return errno == ENOENT || errno == ENOTDIR ? FileOpAttempt::Missing
                                                                : FileOpAttempt::Failed;
        return FileOpAttempt::Done;
    }

    int fd() const { return fd_; }
    const std::string& folder() const { return folder_; }
    const std::string& name() const { return name_; }

  private:
    int fd_ = -1;
    std::string folder_;
    std::string name_;
};

// The name in the open folder opened as a name only (a link in its place is its own name) to
// check that it is the download folder's own file with one name (platform/file_identity.h)
// before it is renamed or removed: Done when it is, Missing when nothing is there, Failed
// otherwise.
FileOpAttempt checkIdentity(const OpenFolder& folder, const std::string& path) {
    const int fd = openat(folder.fd(), folder.name().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return missingOr(FileOpAttempt::Failed);
    const FileIdentity identity = identifyOpenedFile(path, fd);
    close(fd);
    return identity == FileIdentity::Own ? FileOpAttempt::Done : FileOpAttempt::Failed;
}

}  // namespace

FileOpAttempt systemRenameAttempt(const std::string& from, const std::string& to) {
    if (from.empty()) return FileOpAttempt::Missing;
    OpenFolder source;
    const FileOpAttempt opened = source.open(from);
    if (opened != FileOpAttempt::Done) return opened;
    struct stat st;
    if (fstatat(source.fd(), source.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return missingOr(FileOpAttempt::Failed);
    }
    // renameat() itself never follows a link on either side; a link at `from` would carry it
    // over.
    if (!S_ISREG(st.st_mode)) return FileOpAttempt::Failed;
    const FileOpAttempt identity = checkIdentity(source, from);
    if (identity != FileOpAttempt::Done) return identity;
    // The target's folder is opened the same way; it is the source's open folder when it is
    // named the same.
    std::string toFolder, toName;
    if (!splitPath(to, toFolder, toName)) return FileOpAttempt::Failed;
    OpenFolder otherFolder;
    if (toFolder != source.folder() && otherFolder.open(to) != FileOpAttempt::Done) {
        return FileOpAttempt::Failed;
    }
    const int targetFd = toFolder != source.folder() ? otherFolder.fd() : source.fd();
    afterCheckForTesting(from);
    if (renameat(source.fd(), source.name().c_str(), targetFd, toName.c_str()) == 0) {
        return FileOpAttempt::Done;
    }
    return classify(errno);
}

FileOpAttempt systemRemoveAttempt(const std::string& path) {
    if (path.empty()) return FileOpAttempt::Missing;
    OpenFolder folder;
    const FileOpAttempt opened = folder.open(path);
    if (opened != FileOpAttempt::Done) return opened;
    const FileOpAttempt identity = checkIdentity(folder, path);
    if (identity != FileOpAttempt::Done) return identity;
    afterCheckForTesting(path);
    if (unlinkat(folder.fd(), folder.name().c_str(), 0) == 0) return FileOpAttempt::Done;
    if (errno == ENOENT) return FileOpAttempt::Missing;
    return classify(errno);
}

}  // namespace platform
