/*
 * Reads and writes a file holding one decimal number. The reader parses into a local and hands the
 * value over only once the whole text has passed, while the writer fills a neighbouring temporary
 * file and renames it over the target.
 */
#include "update/number_file.h"

#include <optional>
#include <string>

#include "network/download_file.h"
#include "platform/file_contents.h"
#include "platform/files.h"

namespace {

// Longer than any accepted number with its line end: a bigger file holds no number.
constexpr int64_t kMaxFileBytes = 32;
// Eighteen digits always fit an int64_t.
constexpr int kMaxDigits = 18;

}  // namespace

bool readNumberFile(const std::string& path, int64_t* value) {
    const std::optional<std::string> bytes = platform::readWholeFile(path, kMaxFileBytes);
    if (!bytes) return false;
    const std::string& text = *bytes;
    const size_t length = text.size();
    int64_t number = 0;
    int digits = 0;
    size_t at = 0;
    for (; at < length && text[at] >= '0' && text[at] <= '9'; ++at) {
        // Leading zeros count as digits too, so nineteen zeros are refused.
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
    // The reader accepts no sign, so a negative number could not be read back.
    if (value < 0) return false;
    const std::string temporary = path + ".tmp";
    network::makeParentDirectories(temporary);
    // The target is untouched until the rename, and both failure paths remove the temporary file.
    if (!platform::writeWholeFile(temporary, std::to_string(value) + "\n")) {
        platform::removeFile(temporary);
        return false;
    }
    if (!platform::renameFile(temporary, path)) {
        platform::removeFile(temporary);
        return false;
    }
    return true;
}
