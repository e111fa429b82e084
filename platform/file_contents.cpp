/*
 * Moves a file's bytes to or from a string through a C stream that each call opens and closes
 * itself, so no state outlives a call.
 */
#include "platform/file_contents.h"

#include <cstdio>

#include "platform/file_path.h"
#include "platform/files.h"

namespace platform {

std::optional<std::string> readWholeFile(const std::string& path, int64_t maxBytes) {
    std::FILE* file = openFile(path, "rb");
    if (!file) return std::nullopt;
    std::string bytes;
    // One allocation for a file of the size it has now; one that grows meanwhile still ends at
    // the bound.
    const int64_t size = fileSize(path);
    if (size > maxBytes) {
        std::fclose(file);
        return std::nullopt;
    }
    if (size > 0) bytes.reserve(static_cast<size_t>(size));
    char piece[64 * 1024];
    size_t got = 0;
    bool tooLong = false;
    while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) {
        bytes.append(piece, got);
        // The size taken earlier may be out of date, so the bound is checked again per piece: with
        // 4096, a 4096-byte file passes and a 4097-byte one gives nothing.
        if (static_cast<int64_t>(bytes.size()) > maxBytes) {
            tooLong = true;
            break;
        }
    }
    // fread returns 0 at the end and on an error alike; ferror tells them apart and must be asked
    // before fclose.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (tooLong || failed) return std::nullopt;
    return bytes;
}

bool writeWholeFile(const std::string& path, const std::string& bytes) {
    std::FILE* file = openFile(path, "wb");
    if (!file) return false;
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing writes out what is still buffered, so a full disk may show only here.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

}  // namespace platform
