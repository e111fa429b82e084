// A program file held open from its check to its start, so that what starts is what was
// checked. hold() opens the file without following a link in its place; while the HeldFile
// lives, Windows lets no one write, replace or delete it (it is shared for reading only), and
// POSIX keeps the descriptor: the start runs that very file through it where the system allows
// (Linux: /proc/self/fd), else only after the file at the path is found to be the one held.
// Use: hold() on any thread, read it with readAt() (one thread at a time), hand it to the UI
// thread, call unchanged() and then startHeldProgram(). held_file.cpp holds the start and its
// test seam; the system parts are each platform's own (held_file_posix.cpp, held_file_win.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Why a file could not be held.
enum class HoldResult {
    Held,
    Missing,     // nothing of that name (or its folder is missing)
    NotRegular,  // a link, junction or other reparse point, a folder, a device or a pipe; or
                 // a file of a trusted download folder found elsewhere or with several names
                 // (platform/file_identity.h)
    InUse,       // Windows: another program has it open for writing or deleting
    Failed,      // any other refusal of the system (permissions, too many open files)
};

class HeldFile {
  public:
    // Opens the regular file at `path` (system code page) for reading and holds it. A link in
    // its place is not followed (NotRegular); a link among its folders is. `out` receives the
    // held file on Held and is reset otherwise. Thread-safe.
    [[nodiscard]] static HoldResult hold(const std::string& path, std::unique_ptr<HeldFile>& out);

    // Releases the file.
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // The path it was held by.
    const std::string& path() const { return path_; }
    // The folder of that path (everything before the last separator); empty when it has none.
    std::string folder() const;
    // Its size in bytes when it was held.
    int64_t size() const { return size_; }

    // Reads up to `length` bytes from `offset` into `buffer`: the count read, 0 at the end of the
    // file, -1 on an error. The read position of other calls is not affected. One thread at a
    // time.
    [[nodiscard]] int64_t readAt(int64_t offset, unsigned char* buffer, size_t length);

    // True when nothing has written to the held file since it was held (POSIX: the same size
    // and change time; Windows: always, since no one can open it for writing meanwhile).
    [[nodiscard]] bool unchanged() const;

    // The system's handle (POSIX: the descriptor; Windows: the HANDLE), for the platform's start.
    intptr_t nativeHandle() const { return handle_; }

  private:
    HeldFile(std::string path, intptr_t handle, int64_t size);

    std::string path_;
    intptr_t handle_;
    int64_t size_;
    // What unchanged() compares: POSIX the change time in nanoseconds; unused on Windows.
    int64_t stamp_ = 0;
};

// Starts the held file as a program, without arguments, with its folder as the current
// directory, while it is still held; returns without waiting for it. POSIX sets the owner's
// execute bit first. False when it cannot be started (also when, without a way to start the
// descriptor itself, the path no longer names the held file).
[[nodiscard]] bool startHeldProgram(HeldFile& file);

// What the seam answers. A set member replaces the real call.
struct HeldFileFakes {
    std::function<bool(HeldFile& file)> startHeldProgram;
};

// Test seam: replaces the start above; a default-constructed value restores the real one.
void setHeldFileForTesting(HeldFileFakes fakes);

// The platform's start behind startHeldProgram, with its contract and no test seam. Only
// held_file.cpp calls it.
[[nodiscard]] bool systemStartHeldProgram(HeldFile& file);

}  // namespace platform
