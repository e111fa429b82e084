// Small files that hold one non-negative decimal number and a line end, kept beside the folder
// file (the accepted release timestamp, the speed limit). Written whole or not at all: to a
// temporary file beside the target, then renamed over it.
//
//   int64_t value = 0;
//   if (!readNumberFile(path, &value)) value = defaultValue;  // missing or malformed
//   if (!writeNumberFile(path, value)) { ... }                // the old file stays
//
// Paths are UTF-8 (see platform/file_path.h). Small file I/O on the calling thread.
#pragma once

#include <cstdint>
#include <string>

// Reads the number in `path`: decimal digits (at most 18) followed only by CR or LF bytes, the
// whole file at most 32 bytes. Returns false, leaving `value` alone, when the file is missing or
// holds anything else.
[[nodiscard]] bool readNumberFile(const std::string& path, int64_t* value);

// Writes `value` (>= 0) and "\n" to `path`, creating its folder when needed: to "<path>.tmp",
// then renamed over `path`. Returns false, and `path` keeps its old content, when `value` is
// negative or the file cannot be written or renamed.
[[nodiscard]] bool writeNumberFile(const std::string& path, int64_t value);
