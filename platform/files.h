// File-system primitives: size, rename, remove, directory creation, access checks, listing.
// Paths are in the system encoding (UTF-8 on Windows, see platform/code_page.h) with the
// platform's separator; all calls are thread-safe.
// files.cpp holds the calls with a test seam; the rest is each platform's own (files_posix.cpp,
// files_win.cpp).
// The calls that open, write, cut or rename a file never follow a symbolic link, junction or
// other reparse point standing in the file's own place (links among its folders are followed,
// so a download folder that is itself a link works): they act on regular files only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// The path separator of this platform ('/' on POSIX, a backslash on Windows).
extern const char kPathSeparator;

// Size of the regular file in bytes, or -1 when it cannot be read or is no regular file (a link
// in its place is not followed).
int64_t fileSize(const std::string& path);

// True when the path exists and can be read and written.
bool canReadWrite(const std::string& path);

// True when the path exists (file or directory).
bool pathExists(const std::string& path);

// True when the path names a regular file itself: not a folder, and not a link to anything.
bool isRegularFile(const std::string& path);

// Cuts the regular file to its first `size` bytes. Returns false on failure (missing file, size
// below 0, a link or anything but a regular file in its place).
bool truncateFile(const std::string& path, int64_t size);

// Creates one directory (not its parents). Returns false on failure, including when it exists.
bool makeDirectory(const std::string& path);

// Renames a regular file; an existing target is replaced (a link there is replaced as a link,
// its target untouched). Returns false on failure, also when `from` is no regular file.
[[nodiscard]] bool renameFile(const std::string& from, const std::string& to);

// Removes a file; a link is removed itself, never what it points to. Returns false on failure
// (also when it does not exist).
bool removeFile(const std::string& path);

// When a symbolic link, junction or other reparse point stands at `path`, removes the link
// itself (its target is untouched) and returns true; otherwise changes nothing and returns false
// (also when the link cannot be removed).
bool removeLinkInPlace(const std::string& path);

// How openRegularFile opens a file.
enum class FileOpen {
    ReadAppend,  // read, and append at the end; created when missing ("ab+")
    Replace,     // write from an empty file; created when missing, cut to 0 otherwise ("wb")
    Update,      // read and write anywhere, never cut; created when missing ("rb+")
    Existing,    // read and write anywhere, never cut, never created: null when missing ("rb+")
};

// Opens the regular file at `path` as a stdio stream, never through a link in its place. Null
// when it cannot be opened or something other than a regular file stands there; the caller
// closes the stream with fclose.
[[nodiscard]] std::FILE* openRegularFile(const std::string& path, FileOpen mode);

// Moves the stream's position to byte `offset` (64-bit on every platform). False on failure.
[[nodiscard]] bool seekFile(std::FILE* file, int64_t offset);

// Writes the stream's buffered bytes, then has the system write every byte of the file it still
// holds in its cache to the storage device and waits for it (fdatasync, FlushFileBuffers), so
// that they outlast a power loss. The file's bytes are flushed whichever stream or handle wrote
// them; `file` must have been opened for writing. Blocks as long as the device takes: never on
// the UI thread. False on failure.
[[nodiscard]] bool flushFileData(std::FILE* file);

// What the seam answers. A set member replaces the real call.
struct FilesFakes {
    // For example a stream on a device that is always full, which no regular file can be.
    std::function<std::FILE*(const std::string& path, FileOpen mode)> openRegularFile;
    // For example one that records what the file held when it was flushed, as a power loss
    // would leave it. Called on the thread that flushes.
    std::function<bool(std::FILE* file)> flushFileData;
    // Not a replacement: told the path of each call of fileSize, pathExists, isRegularFile,
    // truncateFile, renameFile (its source), removeFile and removeLinkInPlace, and of each attempt
    // of the patient file operations (patient_file_ops.h), before it acts, on the calling thread.
    // For example to record which threads work on a file.
    std::function<void(const std::string& path)> watch;
};

// Test seam: replaces the calls above that have a member in FilesFakes; a default-constructed
// value restores the real ones. Not thread-safe: set it while no transfer runs.
void setFilesForTesting(FilesFakes fakes);

// Tells the seam's watch about a call on `path`. Only the platform's file calls use it.
void watchFileCall(const std::string& path);

// The platform's calls behind openRegularFile and flushFileData, with their contracts and no test
// seam. Only files.cpp calls them.
[[nodiscard]] std::FILE* systemOpenRegularFile(const std::string& path, FileOpen mode);
[[nodiscard]] bool systemFlushFileData(std::FILE* file);

// Names (not paths) of the regular files directly in `folder` whose name matches the wildcard
// `pattern` ('*' and '?'). Empty when the folder cannot be read.
std::vector<std::string> listFiles(const std::string& folder, const std::string& pattern);

}  // namespace platform
