#include "platform/directories.h"

#include <windows.h>

#include "platform/utf16.h"

namespace platform {

std::string systemDataDirectory() {
    // The Windows directory (such as C:\Windows) in UTF-8, read into a zero-filled buffer of 100
    // characters; a longer directory is not supported and reads as empty.
    wchar_t buffer[100] = {};
    const UINT length = GetWindowsDirectoryW(buffer, 100);
    if (length == 0 || length >= 100) return std::string();
    return utf16ToUtf8(std::wstring(buffer, length));
}

}  // namespace platform
