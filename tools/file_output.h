// Writing the tool's output files so that a reader (a web server, a publisher's script) sees
// either the old file or the whole new one: the bytes go to "<file>.part", which is then renamed
// over the file. Call from one thread per file; failures are returned.
#pragma once

#include <filesystem>
#include <string>

// "<path>.part".
std::filesystem::path partialPath(const std::filesystem::path& path);

// Writes `bytes` to partialPath(path). False when it cannot be written; a half-written partial
// file is removed. For files anyone may read: secrets go through platform/secret_file.h.
[[nodiscard]] bool writePartialFile(const std::filesystem::path& path, const std::string& bytes);

// Renames partialPath(path) over `path`. False (and the partial file removed) on failure.
[[nodiscard]] bool commitPartialFile(const std::filesystem::path& path);
