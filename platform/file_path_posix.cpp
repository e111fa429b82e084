#include "platform/file_path.h"

namespace platform {

// POSIX paths are bytes: handed on unchanged.
std::FILE* openFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

std::filesystem::path nativePath(const std::string& path) {
    return std::filesystem::path(path);
}

}  // namespace platform
