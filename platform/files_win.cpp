#include "platform/files.h"

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>

namespace platform {

const char kPathSeparator = '\\';

int64_t fileSize(const std::string& path) {
    struct _stati64 st;
    if (path.empty() || _stati64(path.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool canReadWrite(const std::string& path) {
    return !path.empty() && _access(path.c_str(), 6) == 0;
}

bool pathExists(const std::string& path) {
    struct _stati64 st;
    return !path.empty() && _stati64(path.c_str(), &st) == 0;
}

bool isRegularFile(const std::string& path) {
    struct _stati64 st;
    return !path.empty() && _stati64(path.c_str(), &st) == 0 && (st.st_mode & _S_IFREG) != 0;
}

bool truncateFile(const std::string& path, int64_t size) {
    if (size < 0) return false;
    const int fd = _open(path.c_str(), _O_RDWR | _O_BINARY);
    if (fd < 0) return false;
    const bool cut = _chsize_s(fd, size) == 0;
    _close(fd);
    return cut;
}

bool makeDirectory(const std::string& path) {
    return _mkdir(path.c_str()) == 0;
}

bool renameFile(const std::string& from, const std::string& to) {
    // The runtime's rename refuses an existing target; replacing it is part of the contract.
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool removeFile(const std::string& path) {
    return std::remove(path.c_str()) == 0;
}

std::vector<std::string> listFiles(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> names;
    std::string query = folder;
    if (!query.empty() && query.back() != '\\' && query.back() != '/') query += '\\';
    query += pattern;
    struct __finddata64_t entry;
    const intptr_t search = _findfirst64(query.c_str(), &entry);
    if (search == -1) return names;
    do {
        if (!(entry.attrib & _A_SUBDIR)) names.push_back(entry.name);
    } while (_findnext64(search, &entry) == 0);
    _findclose(search);
    return names;
}

}  // namespace platform
