/*
 * Replaces a file in two steps, writing a partial file beside it and then renaming that over it,
 * so writePartialFile must succeed before commitPartialFile is called.
 */
#include "tools/file_output.h"

#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

fs::path partialPath(const fs::path& path) {
    fs::path partial = path;
    partial += ".part";
    return partial;
}

bool writePartialFile(const fs::path& path, const std::string& bytes) {
    fs::path partial = partialPath(path);
    std::error_code error;
    fs::remove(partial, error);
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so a full disk may show only now; hence the test after
    // it.
    out.close();
    if (!out) {
        fs::remove(partial, error);
        return false;
    }
    return true;
}

bool commitPartialFile(const fs::path& path) {
    fs::path partial = partialPath(path);
    std::error_code error;
    fs::rename(partial, path, error);
    if (!error) return true;
    fs::remove(partial, error);
    return false;
}
