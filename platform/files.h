// File-system primitives: size, rename, remove, directory creation, access checks, listing.
// Paths are in the system code page with the platform's separator; all calls are thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The path separator of this platform ('/' on POSIX, a backslash on Windows).
extern const char kPathSeparator;

// Size of the file in bytes, or -1 when it cannot be read.
int64_t fileSize(const std::string& path);

// True when the path exists and can be read and written.
bool canReadWrite(const std::string& path);

// True when the path exists (file or directory).
bool pathExists(const std::string& path);

// True when the path names a regular file (not a directory).
bool isRegularFile(const std::string& path);

// Cuts the file to its first `size` bytes. Returns false on failure (missing file, size below 0).
bool truncateFile(const std::string& path, int64_t size);

// Creates one directory (not its parents). Returns false on failure, including when it exists.
bool makeDirectory(const std::string& path);

// Renames a file; an existing target is replaced. Returns false on failure.
[[nodiscard]] bool renameFile(const std::string& from, const std::string& to);

// Removes a file. Returns false on failure (also when it does not exist).
bool removeFile(const std::string& path);

// Names (not paths) of the regular files directly in `folder` whose name matches the wildcard
// `pattern` ('*' and '?'). Empty when the folder cannot be read.
std::vector<std::string> listFiles(const std::string& folder, const std::string& pattern);

}  // namespace platform
