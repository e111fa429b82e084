#include "update/accepted_timestamp.h"

#include <fstream>

#include "network/download_file.h"
#include "platform/file_path.h"
#include "platform/files.h"
#include "update/folder_config.h"

namespace {

const char kTimestampFileName[] = "OrvReleaseTimestamp.txt";
// Longer than any decimal int64 with its line end: a bigger file holds no timestamp.
constexpr std::streamsize kMaxFileBytes = 32;

}  // namespace

std::string acceptedTimestampPath() {
    return downloadTempFolder() + kTimestampFileName;
}

int64_t readAcceptedTimestamp() {
    std::ifstream file(platform::nativePath(acceptedTimestampPath()), std::ios::binary);
    if (!file) return 0;
    char text[kMaxFileBytes + 1];
    file.read(text, sizeof text);
    const std::streamsize length = file.gcount();
    if (length > kMaxFileBytes) return 0;
    int64_t value = 0;
    int digits = 0;
    std::streamsize at = 0;
    for (; at < length && text[at] >= '0' && text[at] <= '9'; ++at) {
        if (++digits > 18) return 0;
        value = value * 10 + (text[at] - '0');
    }
    if (digits == 0) return 0;
    for (; at < length; ++at) {
        if (text[at] != '\r' && text[at] != '\n') return 0;
    }
    return value;
}

bool storeAcceptedTimestamp(int64_t timestamp) {
    if (timestamp < 0) return false;
    const std::string path = acceptedTimestampPath();
    const std::string temporary = path + ".tmp";
    network::makeParentDirectories(temporary);
    {
        std::ofstream file(platform::nativePath(temporary), std::ios::binary | std::ios::trunc);
        file << timestamp << '\n';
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
