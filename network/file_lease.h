// A transfer's lease on the bytes it may write of a file that its owner has opened: the byte
// range it reserved, less the spans inside it whose bytes are in place already (a write mask).
// Transfers never open a file by path; they write, read back and (a whole packet's transfer
// only) start the file over through their lease. The file's owner issues leases over one open
// handle that all transfers of the file share (positional writes, no shared file position).
//
//   auto lease = std::make_shared<network::FileLease>(handle, first, end, kept, startOver);
//   int error = 0;
//   if (!lease->write(offset, bytes, length, &error)) ...;  // outside the mask: kOutsideLease
//   lease->release();                                         // the transfer has ended
//
// One transfer uses a lease, from one thread at a time (its sink's lock).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_handle.h"

namespace network {

// The errno value of a write that the lease refused because a byte lies outside its mask: the
// transfer ends as a write failure.
constexpr int kOutsideLease = EPERM;

class FileLease {
  public:
    // Bytes first..end-1 of the file behind `file` (end -1: no end), less the `kept` spans
    // (first, last, inclusive; in increasing order). `startOver`, when set, is the owner's way
    // of cutting the file to nothing for a transfer that writes the whole file afresh.
    FileLease(std::shared_ptr<platform::FileHandle> file, int64_t first, int64_t end,
              std::vector<std::pair<int64_t, int64_t>> kept = {},
              std::function<bool()> startOver = nullptr);

    FileLease(const FileLease&) = delete;
    FileLease& operator=(const FileLease&) = delete;

    // The first byte the lease may write (a resume offset: what the file holds before it).
    int64_t first() const { return first_; }
    // One past the last byte it may write; -1: no end.
    int64_t end() const { return end_; }

    // Writes `length` bytes at `offset`. Refused, with nothing written, when the lease has been
    // released or any byte lies outside the mask (`error` gets kOutsideLease); a failed write
    // gives the system's errno value (ENOSPC for a full volume).
    [[nodiscard]] bool write(int64_t offset, const unsigned char* data, size_t length, int* error);
    // Reads up to `length` bytes at `offset` (anywhere in the file): the number read, 0 at its
    // end, -1 on failure or after release.
    [[nodiscard]] int64_t read(int64_t offset, unsigned char* data, size_t length);
    // Cuts the file to nothing through its owner; the mask then begins at byte 0. False when the
    // lease was issued without that right, or the cut failed (nothing changed).
    [[nodiscard]] bool startOver();
    // The transfer has ended: no more writes; the handle goes back to its owner.
    void release();

    // A lease on a file that no owner shares (a manifest, a signature, a test's file), opened at
    // `path` through the platform (never through a link, one link only): `mode` says whether it
    // is kept or cut; the lease runs from `first` (-1: the file's length) to `end` (-1: no end)
    // and may start the file over. Null when it cannot be opened.
    [[nodiscard]] static std::shared_ptr<FileLease> openOwn(const std::string& path,
                                                            platform::HandleOpen mode,
                                                            int64_t first, int64_t end);

  private:
    bool masked(int64_t offset, size_t length) const;

    std::shared_ptr<platform::FileHandle> file_;
    int64_t first_;
    int64_t end_;
    std::vector<std::pair<int64_t, int64_t>> kept_;
    std::function<bool()> startOver_;
};

}  // namespace network
