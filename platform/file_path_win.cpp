#include "platform/file_path.h"

#include <cwchar>

#include "platform/utf16.h"

namespace platform {

std::FILE* openFile(const std::string& path, const char* mode) {
    if (path.empty()) return nullptr;
    return _wfopen(utf8ToUtf16(path).c_str(), utf8ToUtf16(mode).c_str());
}

// A wide path: the runtime's file streams open it with the wide call.
std::filesystem::path nativePath(const std::string& path) {
    return std::filesystem::path(utf8ToUtf16(path));
}

}  // namespace platform
