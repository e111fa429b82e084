// Scratch files for tests: a fresh temporary folder removed with its content, and whole-file
// reads and writes. Construct one TempFolder per test; path() has no trailing separator.
// Paths are the program's path texts (UTF-8 on Windows).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "platform/file_path.h"

namespace testing_support {

class TempFolder {
  public:
    TempFolder() {
        // A fresh name under the temporary directory; create_directory fails when it exists.
        std::error_code error;
        const std::filesystem::path base = std::filesystem::temp_directory_path(error);
        std::random_device random;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const std::filesystem::path candidate =
                base / ("orv_test_" + std::to_string(random()) + std::to_string(attempt));
            // u8string: the program's path text (UTF-8 on Windows, where string() would give
            // the ANSI code page; the bytes themselves on POSIX).
            if (std::filesystem::create_directory(candidate, error)) path_ = candidate.u8string();
        }
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(platform::nativePath(path_), ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // `name` (which may hold folders) inside this folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// The whole file, or an empty text when it cannot be read.
inline std::string readFile(const std::string& path) {
    std::ifstream file(platform::nativePath(path), std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Replaces the file's content with `bytes`.
inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(platform::nativePath(path), std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace testing_support
