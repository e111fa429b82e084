// Small files read and written whole by path: the folder file, kept numbers, the kept manifest,
// piece journals. Paths are the program's path texts (UTF-8 on Windows, opened there with the
// wide calls, so no character is lost to the ANSI code page). A link in the file's place is
// followed, as the C library's own calls follow it. Thread-safe.
//
//   std::optional<std::string> bytes = platform::readWholeFile(path, 4096);
//   if (!platform::writeWholeFile(path, "42\n")) ...
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace platform {

// No bound on the bytes readWholeFile takes.
inline constexpr int64_t kAnyFileSize = std::numeric_limits<int64_t>::max();

// The bytes of the file at `path` when it opens, reads to its end and holds at most `maxBytes`;
// nothing otherwise. A longer file is never read whole: the reading stops past the bound.
[[nodiscard]] std::optional<std::string> readWholeFile(const std::string& path, int64_t maxBytes);

// Replaces what the file at `path` holds with `bytes`; it is created when missing (not its
// folders). False when it cannot be opened or not all of `bytes` were written.
[[nodiscard]] bool writeWholeFile(const std::string& path, const std::string& bytes);

}  // namespace platform
