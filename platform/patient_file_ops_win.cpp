#include "platform/patient_file_ops.h"

#include <windows.h>

#include "platform/file_identity.h"
#include "platform/utf16.h"

namespace platform {
namespace {

// Attributes of something that is not a plain file of its own: a folder, or a reparse point
// (symbolic link, junction, mount point) that would lead elsewhere.
constexpr DWORD kNotPlainFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

// The path as the wide API takes it: paths are UTF-8 inside the program. Empty when the path
// is empty.
std::wstring widePath(const std::string& path) {
    return utf8ToUtf16(path);
}

bool isMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// What a refusal means. Another program that holds the file without sharing it gives a sharing
// violation; one with a byte range locked a lock violation; a file it is deleting, or one opened
// without delete sharing by some scanners, access denied. Each may pass within moments.
FileOpAttempt classify(DWORD error) {
    switch (error) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_ACCESS_DENIED:
            return FileOpAttempt::Busy;
        default:
            return FileOpAttempt::Failed;
    }
}

// The attributes of what stands at `path` itself, or the attempt's answer when nothing can be
// read there.
FileOpAttempt readAttributes(const std::wstring& path, DWORD& attributes) {
    attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return FileOpAttempt::Done;
    const DWORD error = path.empty() ? ERROR_FILE_NOT_FOUND : GetLastError();
    return isMissing(error) ? FileOpAttempt::Missing : classify(error);
}

// A read-only attribute on one of the launcher's own plain files would refuse its replacement or
// removal in every later run as well: it is cleared. Folders and reparse points are left alone.
void clearReadOnly(const std::wstring& path, DWORD attributes) {
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & kNotPlainFile) ||
        !(attributes & FILE_ATTRIBUTE_READONLY)) {
        return;
    }
    const DWORD cleared = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    // A failure shows in the operation that follows.
    (void)SetFileAttributesW(path.c_str(), cleared ? cleared : FILE_ATTRIBUTE_NORMAL);
}

// The file at `path` opened for its attributes only (which no other program's sharing refuses; a
// reparse point in its place is opened itself) and checked to be the download folder's own file
// with one name (platform/file_identity.h). The handle stays open over the rename or removal that
// follows, which it shares, so that no folder on the way can be renamed meanwhile. Done with
// `handle` set, or the attempt's answer.
FileOpAttempt openChecked(const std::string& path, const std::wstring& wide, HANDLE& handle) {
    handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return isMissing(error) ? FileOpAttempt::Missing : classify(error);
    }
    if (identifyOpenedFile(path, reinterpret_cast<intptr_t>(handle)) != FileIdentity::Own) {
        CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
        return FileOpAttempt::Failed;
    }
    return FileOpAttempt::Done;
}

}  // namespace

FileOpAttempt systemRenameAttempt(const std::string& from, const std::string& to) {
    const std::wstring source = widePath(from);
    const std::wstring target = widePath(to);
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    const FileOpAttempt read = readAttributes(source, attributes);
    if (read != FileOpAttempt::Done) return read;
    // A reparse point at `from` would be carried over as one.
    if (attributes & (kNotPlainFile | FILE_ATTRIBUTE_DEVICE)) return FileOpAttempt::Failed;
    if (target.empty()) return FileOpAttempt::Failed;
    const DWORD targetAttributes = GetFileAttributesW(target.c_str());
    // A folder in the target's place refuses the rename with access denied, like a held file,
    // but no wait makes it go away.
    if (targetAttributes != INVALID_FILE_ATTRIBUTES &&
        (targetAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return FileOpAttempt::Failed;
    }
    HANDLE checked = INVALID_HANDLE_VALUE;
    const FileOpAttempt identity = openChecked(from, source, checked);
    if (identity != FileOpAttempt::Done) return identity;
    afterCheckForTesting(from);
    clearReadOnly(target, targetAttributes);
    const bool moved = MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    const DWORD error = GetLastError();
    CloseHandle(checked);
    return moved ? FileOpAttempt::Done : classify(error);
}

FileOpAttempt systemRemoveAttempt(const std::string& path) {
    const std::wstring wide = widePath(path);
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    const FileOpAttempt read = readAttributes(wide, attributes);
    if (read != FileOpAttempt::Done) return read;
    // Folders are never the launcher's files to remove; a junction stays too.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileOpAttempt::Failed;
    HANDLE checked = INVALID_HANDLE_VALUE;
    const FileOpAttempt identity = openChecked(path, wide, checked);
    if (identity != FileOpAttempt::Done) return identity;
    afterCheckForTesting(path);
    clearReadOnly(wide, attributes);
    // A link to a file is removed itself, never its target.
    const bool removed = DeleteFileW(wide.c_str()) != 0;
    const DWORD error = GetLastError();
    CloseHandle(checked);
    if (removed) return FileOpAttempt::Done;
    return isMissing(error) ? FileOpAttempt::Missing : classify(error);
}

}  // namespace platform
