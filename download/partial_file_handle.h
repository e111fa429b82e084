// The one open handle of a packet's partial file, shared by every transfer of the packet and by
// its journal's flushes: the packet's owner (packet_files.h) opens the file here once, through
// the platform (never through a link, one link only; on Windows no write sharing for other
// processes), and hands leases over it to the transfers. The handle closes when the last lease,
// flush or read-back lets go of it, so the owner can rename or remove the file once the transfers
// have ended. It closes under the holder's lock: a new open of the file waits until the old handle
// is closed (on Windows an open beside a handle still closing is refused as shared for writing).
// One per partial path in the process, kept alive by every handle it gave out: a run that replaces
// another over the same folder shares the handle with a transfer of the older run that is still
// ending.
//
//   auto partial = PartialFileHandle::forPath(partialPath);
//   std::shared_ptr<platform::FileHandle> file;
//   platform::HandleRefusal why = partial->acquire(platform::HandleOpen::Keep, &file);
//   partial->flush();   // any thread: the bytes written so far reach the device
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/file_handle.h"

class PartialFileHandle : public std::enable_shared_from_this<PartialFileHandle> {
  public:
    // The one for `path`: the one in use, else a new one. Any thread.
    [[nodiscard]] static std::shared_ptr<PartialFileHandle> forPath(const std::string& path);

    // Made by forPath only (the handles it gives out keep it alive).
    explicit PartialFileHandle(std::string path) : path_(std::move(path)) {}
    PartialFileHandle(const PartialFileHandle&) = delete;
    PartialFileHandle& operator=(const PartialFileHandle&) = delete;

    const std::string& path() const { return path_; }

    // The open handle: the one already open, else the file opened now as `mode` says (Keep or
    // Existing; a handle already open is taken as it is), once a handle of the file that is
    // closing has closed. `handle` is reset first (a handle of this file it held is let go
    // before the lock is taken) and stays reset on a refusal.
    [[nodiscard]] platform::HandleRefusal acquire(platform::HandleOpen mode,
                                                  std::shared_ptr<platform::FileHandle>* handle);
    // Has the bytes written to the partial file so far reach the device, through the open handle
    // or one opened for it. True when there is no partial file (nothing to keep). Blocks as long
    // as the device takes: never on the UI thread.
    [[nodiscard]] bool flush();
    // Cuts the partial file to `length` bytes when it holds more (through the open handle when
    // one is open). False when it could not be cut.
    bool cutTo(int64_t length);

  private:
    // One user of the handle let go of it; the last one closes it, under the lock.
    void letGo();

    const std::string path_;
    std::mutex mutex_;
    std::shared_ptr<platform::FileHandle> open_;  // guarded by mutex_; null while closed
    int users_ = 0;  // guarded by mutex_: handles given out and not let go of yet
};
