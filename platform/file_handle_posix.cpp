#include "platform/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

FileHandle::~FileHandle() {
    fakeBeforeClose();
    close(static_cast<int>(native_));
}

bool FileHandle::writeAt(int64_t offset, const void* data, size_t length, int* error) {
    const int fd = static_cast<int>(native_);
    const auto* bytes = static_cast<const char*>(data);
    if (const int failure = fakeWriteFailure()) {
        if (error) *error = failure;
        return length == 0;
    }
    while (length > 0) {
        const ssize_t written = pwrite(fd, bytes, length, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (error) *error = written < 0 && errno != 0 ? errno : EIO;
            return false;
        }
        bytes += written;
        length -= static_cast<size_t>(written);
        offset += written;
    }
    return true;
}

int64_t FileHandle::readAt(int64_t offset, void* data, size_t length) {
    for (;;) {
        const ssize_t got = pread(static_cast<int>(native_), data, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        return got < 0 ? -1 : static_cast<int64_t>(got);
    }
}

bool FileHandle::truncate(int64_t size) {
    return size >= 0 && ftruncate(static_cast<int>(native_), static_cast<off_t>(size)) == 0;
}

int64_t FileHandle::size() const {
    struct stat st;
    if (fstat(static_cast<int>(native_), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool FileHandle::flushData() {
    bool answer = false;
    if (fakeFlush(&answer)) return answer;
    return fdatasync(static_cast<int>(native_)) == 0;
}

HandleRefusal systemOpenWriteHandle(const std::string& path, HandleOpen mode,
                                    std::shared_ptr<FileHandle>* handle) {
    handle->reset();
    if (path.empty()) return HandleRefusal::Failed;
    const int create = mode == HandleOpen::Existing ? 0 : O_CREAT;
    // O_NOFOLLOW: a symbolic link in the file's place is refused (ELOOP), never followed;
    // O_NONBLOCK: a pipe there does not hold the open up (cleared once it is known to be a file).
    const int fd = open(path.c_str(), O_RDWR | create | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                        0644);
    if (fd < 0) {
        if (errno == ENOENT && mode == HandleOpen::Existing) return HandleRefusal::Missing;
        return errno == ELOOP ? HandleRefusal::NotRegular : HandleRefusal::Failed;
    }
    struct stat st;
    HandleRefusal refusal = HandleRefusal::None;
    if (fstat(fd, &st) != 0) {
        refusal = HandleRefusal::Failed;
    } else if (!S_ISREG(st.st_mode)) {
        refusal = HandleRefusal::NotRegular;
    } else if (st.st_nlink != 1) {
        // A second name of the same bytes: writes would land in someone else's file too.
        refusal = HandleRefusal::SecondLink;
    }
    if (refusal != HandleRefusal::None) {
        close(fd);
        return refusal;
    }
    const int status = fcntl(fd, F_GETFL);
    if (status != -1) (void)fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    // Cut only once it is known to be a regular file of its own.
    if (mode == HandleOpen::Replace && ftruncate(fd, 0) != 0) {
        close(fd);
        return HandleRefusal::Failed;
    }
    *handle = std::make_shared<FileHandle>(static_cast<intptr_t>(fd));
    return HandleRefusal::None;
}

}  // namespace platform
