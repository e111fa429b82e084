// One open regular file, written and read at explicit offsets (pwrite/pread, WriteFile/ReadFile
// with an offset), so that several threads share one handle without a common position: the
// partial file of a packet is opened once by its owner and every transfer of the packet writes
// its own bytes through it.
//
//   std::shared_ptr<platform::FileHandle> file;
//   if (platform::openWriteHandle(path, platform::HandleOpen::Keep, &file) != HandleRefusal::None)
//       ...;                                        // refused: a write failure
//   int error = 0;
//   if (!file->writeAt(offset, bytes, length, &error)) ...;  // error: ENOSPC, EIO, ...
//
// The handle is opened for reading and writing, never through a symbolic link, junction or other
// reparse point in the file's own place, and only when the file has one link (a second name of
// the same bytes, a hard link made by someone else, would let writes land in a file the launcher
// does not own). On Windows other processes may read the file while the handle is open but not
// write, rename or remove it (no FILE_SHARE_WRITE, no FILE_SHARE_DELETE); this process opens it
// only here. Paths are UTF-8 (wide calls on Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class FileHandle {
  public:
    // Takes over an open descriptor (a HANDLE on Windows); made by openWriteHandle only.
    explicit FileHandle(intptr_t native) : native_(native) {}
    // Closes the handle.
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // Writes all `length` bytes at `offset`. False when not all of them were written; `error`
    // (optional) then gets an errno value: ENOSPC for a full volume, EIO or the system's for the
    // rest. Any thread; writes of separate byte ranges may run at once.
    [[nodiscard]] bool writeAt(int64_t offset, const void* data, size_t length, int* error);
    // Reads up to `length` bytes at `offset`; the number read (0 at the end), -1 on failure.
    [[nodiscard]] int64_t readAt(int64_t offset, void* data, size_t length);
    // Cuts (or extends) the file to `size` bytes. False on failure.
    [[nodiscard]] bool truncate(int64_t size);
    // The file's length in bytes, -1 when it cannot be read.
    [[nodiscard]] int64_t size() const;
    // Has the system write the file's cached bytes to the device and waits for it (fdatasync,
    // FlushFileBuffers). Never on the UI thread. False on failure.
    [[nodiscard]] bool flushData();

  private:
    intptr_t native_;  // the descriptor, or the HANDLE
};

// How openWriteHandle finds or makes the file.
enum class HandleOpen {
    Keep,      // opened as it is, created empty when missing
    Existing,  // opened as it is; refused (Missing) when there is none
    Replace,   // created when missing, cut to nothing otherwise (once it is known to be the
               // launcher's own regular file)
};

// Why openWriteHandle refused.
enum class HandleRefusal {
    None,         // opened
    Missing,      // HandleOpen::Existing and nothing there
    NotRegular,   // a link, junction, folder or device stands in the file's place
    SecondLink,   // the file has more than one name (a hard link)
    SharedWrite,  // another program holds it open for writing (Windows)
    Failed,       // any other failure (permission, read-only folder, ...)
};

// Opens the regular file at `path` for reading and writing as described above. On success
// `handle` gets the open handle; otherwise it is reset and nothing was created or cut.
[[nodiscard]] HandleRefusal openWriteHandle(const std::string& path, HandleOpen mode,
                                            std::shared_ptr<FileHandle>* handle);

// The system call behind openWriteHandle, without the test seam.
[[nodiscard]] HandleRefusal systemOpenWriteHandle(const std::string& path, HandleOpen mode,
                                                  std::shared_ptr<FileHandle>* handle);

// What the seam answers. A set member replaces the real behaviour.
struct FileHandleFakes {
    // Every write through a handle fails with this errno value (0: writes are real), for
    // example ENOSPC for a full volume, which no regular file can be made to be.
    int failWritesWith = 0;
    // Answers every flushData() instead of the system (which then flushes nothing), for example
    // false for a device that takes no flush, or counting the flushes. Called on the flushing
    // thread.
    std::function<bool()> flushData;
    // Called by every handle as it closes, on the closing thread, before the system closes it,
    // for example to hold a close while another thread opens the same file (a close that takes
    // its time, as under a virus scanner or a slow system).
    std::function<void()> beforeClose;
};

// Test seam; a default-constructed value restores the real calls. Set it while no transfer runs.
void setFileHandlesForTesting(FileHandleFakes fakes);

// The seam's current write failure (0: none). file_handle_*.cpp only.
int fakeWriteFailure();
// True with the seam's answer in `*answer` when a fake answers flushes. file_handle_*.cpp only.
bool fakeFlush(bool* answer);
// Calls the seam's beforeClose, if any. file_handle_*.cpp only.
void fakeBeforeClose();

}  // namespace platform
