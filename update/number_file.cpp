#include "update/number_file.h"

#include <fstream>

#include "network/download_file.h"
#include "platform/file_path.h"
#include "platform/files.h"

namespace {

// Longer than any accepted number with its line end: a bigger file holds no number.
constexpr std::streamsize kMaxFileBytes = 32;
// Eighteen digits always fit an int64_t.
constexpr int kMaxDigits = 18;

}  // namespace

bool readNumberFile(const std::string& path, int64_t* value) {
    std::ifstream file(platform::nativePath(path), std::ios::binary);
    if (!file) return false;
    char text[kMaxFileBytes + 1];
    file.read(text, sizeof text);
    const std::streamsize length = file.gcount();
    if (length > kMaxFileBytes) return false;
    int64_t number = 0;
    int digits = 0;
    std::streamsize at = 0;
    for (; at < length && text[at] >= '0' && text[at] <= '9'; ++at) {
        if (++digits > kMaxDigits) return false;
        number = number * 10 + (text[at] - '0');
    }
    if (digits == 0) return false;
    for (; at < length; ++at) {
        if (text[at] != '\r' && text[at] != '\n') return false;
    }
    *value = number;
    return true;
}

bool writeNumberFile(const std::string& path, int64_t value) {
    if (value < 0) return false;
    const std::string temporary = path + ".tmp";
    network::makeParentDirectories(temporary);
    {
        std::ofstream file(platform::nativePath(temporary), std::ios::binary | std::ios::trunc);
        file << value << '\n';
        file.flush();
        if (!file) {
            file.close();
            platform::removeFile(temporary);
            return false;
        }
    }
    if (!platform::renameFile(temporary, path)) {
        platform::removeFile(temporary);
        return false;
    }
    return true;
}
