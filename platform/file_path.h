// The program's path texts handed to the C and C++ libraries' own file calls (fopen, file
// streams). A path text is UTF-8 on Windows, where the narrow library calls would read it in the
// ANSI code page and lose every character outside it, and the locale's bytes on POSIX. Use
// openFile instead of std::fopen and nativePath(path) to open a std::ifstream/std::ofstream.
// Thread-safe.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace platform {

// std::fopen of `path` with the C library's `mode` ("rb", "wb", ...). Null when it cannot be
// opened; the caller closes the stream with fclose.
[[nodiscard]] std::FILE* openFile(const std::string& path, const char* mode);

// `path` as the standard library's file streams and std::filesystem take it.
std::filesystem::path nativePath(const std::string& path);

}  // namespace platform
