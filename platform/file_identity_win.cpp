#include "platform/file_identity.h"

#include <windows.h>

#include <vector>

#include "platform/utf16.h"

namespace platform {
namespace {

// The final path of an open handle, every link and junction on the way resolved, with the
// drive letter ("\\?\C:\..."), in UTF-8; false when the system cannot tell.
bool finalPathOf(HANDLE handle, std::string& path) {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length =
            GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return false;
        if (length < buffer.size()) {
            path = utf16ToUtf8(std::wstring(buffer.data(), length));
            return !path.empty();
        }
        buffer.resize(length + 1);
    }
    return false;
}

}  // namespace

RealPathAnswer systemRealPathOfHandle(intptr_t nativeHandle, std::string& path) {
    return finalPathOf(reinterpret_cast<HANDLE>(nativeHandle), path) ? RealPathAnswer::Known
                                                                     : RealPathAnswer::Failed;
}

bool systemRealPathOfFolder(const std::string& folder, std::string& path) {
    const std::wstring wide = utf8ToUtf16(folder);
    if (wide.empty()) return false;
    // Following every link on the way: the folder's real place is what the check compares with.
    const HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool folderThere = GetFileInformationByHandle(handle, &info) &&
                             (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    const bool known = folderThere && finalPathOf(handle, path);
    CloseHandle(handle);
    return known;
}

int64_t systemLinkCount(intptr_t nativeHandle) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(nativeHandle), &info)) return -1;
    return static_cast<int64_t>(info.nNumberOfLinks);
}

bool systemPathInside(const std::string& path, const std::string& folder) {
    const std::wstring widePath = utf8ToUtf16(path);
    const std::wstring wideFolder = utf8ToUtf16(folder);
    if (wideFolder.empty() || widePath.size() <= wideFolder.size() + 1) return false;
    const wchar_t after = widePath[wideFolder.size()];
    if (after != L'\\' && after != L'/') return false;
    // File names compare as the file system does: without regard to letter case.
    return CompareStringOrdinal(widePath.c_str(), static_cast<int>(wideFolder.size()),
                                wideFolder.c_str(), static_cast<int>(wideFolder.size()),
                                TRUE) == CSTR_EQUAL;
}

}  // namespace platform
