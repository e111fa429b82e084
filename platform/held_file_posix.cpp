#include "platform/held_file.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/file_identity.h"

extern char** environ;

namespace platform {
namespace {

int64_t changeTimeNs(const struct stat& st) {
    return static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The name under which a new process opens the held descriptor itself, when the system has one
// that leads to the same file: then a file put in the path's place meanwhile is never started.
std::string descriptorPath(int fd, const struct stat& held) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !sameFile(st, held)) return std::string();
    return path;
}

}  // namespace

HoldResult HeldFile::hold(const std::string& path, std::unique_ptr<HeldFile>& out) {
    out.reset();
    if (path.empty()) return HoldResult::Missing;
    // No link is followed in the last place; O_NONBLOCK keeps a pipe in the file's place from
    // blocking the open until a writer comes.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        switch (errno) {
            case ENOENT:
            case ENOTDIR:
                return HoldResult::Missing;
            case ELOOP:
            case ENXIO:
                return HoldResult::NotRegular;
            default:
                return HoldResult::Failed;
        }
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return HoldResult::Failed;
    }
    if (!S_ISREG(st.st_mode) || identifyOpenedFile(path, fd) != FileIdentity::Own) {
        close(fd);
        return HoldResult::NotRegular;
    }
    out.reset(new HeldFile(path, fd, static_cast<int64_t>(st.st_size)));
    out->stamp_ = changeTimeNs(st);
    return HoldResult::Held;
}

HeldFile::~HeldFile() {
    close(static_cast<int>(handle_));
}

int64_t HeldFile::readAt(int64_t offset, unsigned char* buffer, size_t length) {
    if (offset < 0) return -1;
    for (;;) {
        const ssize_t got =
            pread(static_cast<int>(handle_), buffer, length, static_cast<off_t>(offset));
        if (got >= 0) return static_cast<int64_t>(got);
        if (errno != EINTR) return -1;
    }
}

bool HeldFile::unchanged() const {
    struct stat st;
    if (fstat(static_cast<int>(handle_), &st) != 0) return false;
    // Every write, truncation or change of mode moves the change time, which no caller can set.
    return static_cast<int64_t>(st.st_size) == size_ && changeTimeNs(st) == stamp_;
}

bool systemStartHeldProgram(HeldFile& file) {
    const int fd = static_cast<int>(file.nativeHandle());
    struct stat held;
    if (fstat(fd, &held) != 0) return false;
    if (!(held.st_mode & S_IXUSR) && fchmod(fd, held.st_mode | S_IXUSR) != 0) return false;

    std::string program = descriptorPath(fd, held);
    const bool throughDescriptor = !program.empty();
    if (!throughDescriptor) {
        // Only the path is left to start: it must still name the file that was checked.
        struct stat atPath;
        if (lstat(file.path().c_str(), &atPath) != 0 || !S_ISREG(atPath.st_mode) ||
            !sameFile(atPath, held)) {
            return false;
        }
        // The start changes into the file's folder first: a relative path is taken from there.
        const std::string& path = file.path();
        program = path[0] == '/' ? path : "./" + path.substr(path.find_last_of('/') + 1);
    }

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    const std::string folder = file.folder();
    bool ready =
        folder.empty() || posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()) == 0;
    // The new process opens the descriptor by its number: it must survive the exec.
    if (ready && throughDescriptor) ready = fcntl(fd, F_SETFD, 0) == 0;
    pid_t pid = 0;
    std::vector<char*> argv = {const_cast<char*>(file.path().c_str()), nullptr};
    const bool started =
        ready && posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (throughDescriptor) (void)fcntl(fd, F_SETFD, FD_CLOEXEC);
    return started;
}

}  // namespace platform
