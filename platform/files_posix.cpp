#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/file_identity.h"

namespace platform {
namespace {

// The regular file at `path` opened with `flags`, never through a link in its place (O_NOFOLLOW)
// and never waiting on a pipe (O_NONBLOCK, cleared again once it is known to be a file); -1 when
// it cannot be opened, is no regular file, or is not the download folder's own file with one
// name (platform/file_identity.h). Nothing is written or cut before that is known.
int openRegular(const std::string& path, int flags) {
    if (path.empty()) return -1;
    const int fd = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        identifyOpenedFile(path, fd) != FileIdentity::Own) {
        close(fd);
        return -1;
    }
    const int status = fcntl(fd, F_GETFL);
    if (status != -1) (void)fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

bool isRegularAt(const std::string& path) {
    struct stat st;
    return !path.empty() && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

const char kPathSeparator = '/';

int64_t fileSize(const std::string& path) {
    watchFileCall(path);
    struct stat st;
    if (path.empty() || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool canReadWrite(const std::string& path) {
    return !path.empty() && access(path.c_str(), R_OK | W_OK) == 0;
}

bool pathExists(const std::string& path) {
    watchFileCall(path);
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool isRegularFile(const std::string& path) {
    watchFileCall(path);
    return isRegularAt(path);
}

bool truncateFile(const std::string& path, int64_t size) {
    watchFileCall(path);
    if (size < 0) return false;
    const int fd = openRegular(path, O_WRONLY);
    if (fd < 0) return false;
    const bool cut = ftruncate(fd, static_cast<off_t>(size)) == 0;
    close(fd);
    return cut;
}

bool makeDirectory(const std::string& path) {
    return mkdir(path.c_str(), 0755) == 0;
}

bool renameFile(const std::string& from, const std::string& to) {
    watchFileCall(from);
    // rename() itself never follows a link on either side; a link at `from` would carry it over.
    return isRegularAt(from) && std::rename(from.c_str(), to.c_str()) == 0;
}

bool removeFile(const std::string& path) {
    watchFileCall(path);
    return unlink(path.c_str()) == 0;
}

bool removeLinkInPlace(const std::string& path) {
    watchFileCall(path);
    struct stat st;
    if (path.empty() || lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    return unlink(path.c_str()) == 0;
}

std::FILE* systemOpenRegularFile(const std::string& path, FileOpen mode) {
    const bool append = mode == FileOpen::ReadAppend;
    const bool existing = mode == FileOpen::Existing;
    const bool update = mode == FileOpen::Update || existing;
    const int flags = append     ? O_RDWR | O_CREAT | O_APPEND
                      : existing ? O_RDWR
                      : update   ? O_RDWR | O_CREAT
                                 : O_WRONLY | O_CREAT;
    const int fd = openRegular(path, flags);
    if (fd < 0) return nullptr;
    // Cut only once it is known to be a regular file of its own.
    if (mode == FileOpen::Replace && ftruncate(fd, 0) != 0) {
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, append ? "ab+" : (update ? "rb+" : "wb"));
    if (!file) close(fd);
    return file;
}

bool systemFlushFileData(std::FILE* file) {
    // fdatasync writes the file's data and what is needed to read it back (its size), not its
    // times: the cheaper call does all a power loss asks for.
    return file && std::fflush(file) == 0 && fdatasync(fileno(file)) == 0;
}

bool seekFile(std::FILE* file, int64_t offset) {
    return file && fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::vector<std::string> listFiles(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) != 0) continue;
        struct stat st;
        std::string path = folder;
        if (!path.empty() && path.back() != '/') path += '/';
        path += name;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
    }
    closedir(dir);
    return names;
}

}  // namespace platform
