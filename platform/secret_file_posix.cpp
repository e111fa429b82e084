#include "platform/secret_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

namespace platform {

namespace {

bool writeAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

}  // namespace

SecretFileWrite createSecretFile(const std::string& path, std::string_view bytes) {
    // O_EXCL refuses anything at the path, and with O_NOFOLLOW a link there (dangling or not) is
    // never followed: the file is this call's own, new, with mode 0600 from its first moment.
    int fd;
    do {
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  S_IRUSR | S_IWUSR);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == EEXIST || errno == ELOOP ? SecretFileWrite::Exists
                                                         : SecretFileWrite::Failed;
    bool ok = writeAll(fd, bytes) && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (ok) return SecretFileWrite::Written;
    unlink(path.c_str());
    return SecretFileWrite::Failed;
}

SecretFileRead readSecretFile(const std::string& path, SecretBuffer& bytes) {
    bytes.clear();
    int fd;
    do {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return SecretFileRead::Missing;
    SecretFileRead result = SecretFileRead::Read;
    for (;;) {
        if (bytes.size() == bytes.capacity()) {
            // Full: one more byte tells a file of exactly the capacity from a longer one.
            char probe = 0;
            ssize_t got = read(fd, &probe, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got != 0) result = got > 0 ? SecretFileRead::TooLarge : SecretFileRead::Failed;
            sodium_memzero(&probe, sizeof probe);
            break;
        }
        const size_t before = bytes.size();
        ssize_t got = read(fd, bytes.data() + before, bytes.capacity() - before);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            result = SecretFileRead::Failed;
            break;
        }
        if (got == 0) break;
        if (!bytes.resize(before + static_cast<size_t>(got))) {
            result = SecretFileRead::Failed;
            break;
        }
    }
    close(fd);
    if (result != SecretFileRead::Read) bytes.clear();
    return result;
}

}  // namespace platform
