#include "platform/files.h"

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>

#include "platform/file_identity.h"
#include "platform/utf16.h"

namespace platform {
namespace {

// The program's paths are UTF-8; every call here is the wide one, so no character is lost to
// the ANSI code page.
std::wstring wide(const std::string& path) {
    return utf8ToUtf16(path);
}

// Attributes of something that is not a regular file of its own: a folder, or a reparse point
// (symbolic link, junction, mount point) that would lead elsewhere.
constexpr DWORD kNotPlainFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

// The attributes of what stands at `path` itself (a reparse point is not followed);
// INVALID_FILE_ATTRIBUTES when there is nothing.
DWORD attributesAt(const std::string& path) {
    if (path.empty()) return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesW(wide(path).c_str());
}

bool isRegularAt(const std::string& path) {
    const DWORD attributes = attributesAt(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & kNotPlainFile) &&
           !(attributes & FILE_ATTRIBUTE_DEVICE);
}

// The regular file at `path` opened with `access` and `disposition`; a reparse point in its
// place is opened itself (never followed) and refused, like a device or a folder, and so is a
// file that is not the download folder's own with one name (platform/file_identity.h): nothing
// is written or cut before that is known. INVALID_HANDLE_VALUE when it cannot be opened or is
// refused.
HANDLE openRegular(const std::string& path, DWORD access, DWORD disposition) {
    if (path.empty()) return INVALID_HANDLE_VALUE;
    // Shared like the runtime's fopen: readers and writers of the download layer may overlap.
    const HANDLE handle =
        CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return handle;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & kNotPlainFile) ||
        identifyOpenedFile(path, reinterpret_cast<intptr_t>(handle)) != FileIdentity::Own) {
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

bool cutTo(HANDLE handle, int64_t size) {
    LARGE_INTEGER position;
    position.QuadPart = size;
    return SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
}

}  // namespace

const char kPathSeparator = '\\';

int64_t fileSize(const std::string& path) {
    watchFileCall(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path.empty() || !GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data))
        return -1;
    if (data.dwFileAttributes & kNotPlainFile) return -1;
    return (static_cast<int64_t>(data.nFileSizeHigh) << 32) |
           static_cast<int64_t>(data.nFileSizeLow);
}

bool canReadWrite(const std::string& path) {
    return !path.empty() && _waccess(wide(path).c_str(), 6) == 0;
}

bool pathExists(const std::string& path) {
    watchFileCall(path);
    struct _stati64 st;
    return !path.empty() && _wstati64(wide(path).c_str(), &st) == 0;
}

bool isRegularFile(const std::string& path) {
    watchFileCall(path);
    return isRegularAt(path);
}

bool truncateFile(const std::string& path, int64_t size) {
    watchFileCall(path);
    if (size < 0) return false;
    const HANDLE handle = openRegular(path, GENERIC_WRITE, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool cut = cutTo(handle, size);
    CloseHandle(handle);
    return cut;
}

bool makeDirectory(const std::string& path) {
    return !path.empty() && _wmkdir(wide(path).c_str()) == 0;
}

bool renameFile(const std::string& from, const std::string& to) {
    watchFileCall(from);
    // The runtime's rename refuses an existing target; replacing it is part of the contract.
    // A reparse point at `from` would be carried over as one.
    return isRegularAt(from) &&
           MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool removeFile(const std::string& path) {
    watchFileCall(path);
    return !path.empty() && _wremove(wide(path).c_str()) == 0;
}

bool removeLinkInPlace(const std::string& path) {
    watchFileCall(path);
    const DWORD attributes = attributesAt(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return false;
    }
    // A junction or a link to a folder is a folder entry: removing it leaves the target's
    // content alone, as deleting a file link leaves its target.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryW(wide(path).c_str()) != 0;
    return DeleteFileW(wide(path).c_str()) != 0;
}

std::FILE* systemOpenRegularFile(const std::string& path, FileOpen mode) {
    const bool append = mode == FileOpen::ReadAppend;
    const bool existing = mode == FileOpen::Existing;
    const bool update = mode == FileOpen::Update || existing;
    const HANDLE handle =
        openRegular(path, append || update ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE,
                    existing ? OPEN_EXISTING : OPEN_ALWAYS);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    // Cut only once it is known to be a regular file of its own.
    if (mode == FileOpen::Replace && !cutTo(handle, 0)) {
        CloseHandle(handle);
        return nullptr;
    }
    const int flags = append ? _O_RDWR | _O_APPEND | _O_BINARY
                             : (update ? _O_RDWR | _O_BINARY : _O_WRONLY | _O_BINARY);
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, append ? "ab+" : (update ? "rb+" : "wb"));
    if (!file) _close(fd);  // closes the handle with it
    return file;
}

bool systemFlushFileData(std::FILE* file) {
    if (!file || std::fflush(file) != 0) return false;
    // The system's cache of a file is one for all its handles: flushing through this one writes
    // what the others wrote as well. The handle needs write access.
    const intptr_t handle = _get_osfhandle(_fileno(file));
    if (handle == -1) return false;
    return FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) != 0;
}

bool seekFile(std::FILE* file, int64_t offset) {
    return file && _fseeki64(file, offset, SEEK_SET) == 0;
}

std::vector<std::string> listFiles(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> names;
    std::string query = folder;
    if (!query.empty() && query.back() != '\\' && query.back() != '/') query += '\\';
    query += pattern;
    struct _wfinddata64_t entry;
    const intptr_t search = _wfindfirst64(wide(query).c_str(), &entry);
    if (search == -1) return names;
    do {
        if (!(entry.attrib & _A_SUBDIR)) names.push_back(utf16ToUtf8(entry.name));
    } while (_wfindnext64(search, &entry) == 0);
    _findclose(search);
    return names;
}

}  // namespace platform
