#include "download/partial_file_handle.h"

#include "download/path_registry.h"

namespace {

// The holders in use, by partial path.
PathRegistry<PartialFileHandle>& registry() {
    static PathRegistry<PartialFileHandle> holders;
    return holders;
}

}  // namespace

std::shared_ptr<PartialFileHandle> PartialFileHandle::forPath(const std::string& path) {
    return registry().forPath(path, [&path] { return std::make_shared<PartialFileHandle>(path); });
}

platform::HandleRefusal PartialFileHandle::acquire(platform::HandleOpen mode,
                                                   std::shared_ptr<platform::FileHandle>* handle) {
    // Outside the lock: letting go of the last user closes the handle under it.
    handle->reset();
    std::shared_ptr<PartialFileHandle> self = shared_from_this();
    std::lock_guard<std::mutex> lock(mutex_);
    // The handle is counted here and closed in letGo under the same lock, so no open comes
    // between its last user letting go and its close: a weak reference would expire before the
    // close and let a second handle be opened beside one still closing, which Windows refuses
    // (a lease refused so paused the run with the write message).
    if (!open_) {
        const platform::HandleRefusal refusal = platform::openWriteHandle(path_, mode, &open_);
        if (refusal != platform::HandleRefusal::None) {
            open_.reset();
            return refusal;
        }
    }
    users_ += 1;
    *handle = std::shared_ptr<platform::FileHandle>(
        open_.get(), [self](platform::FileHandle*) { self->letGo(); });
    return platform::HandleRefusal::None;
}

void PartialFileHandle::letGo() {
    std::lock_guard<std::mutex> lock(mutex_);
    users_ -= 1;
    if (users_ == 0) open_.reset();
}

bool PartialFileHandle::flush() {
    std::shared_ptr<platform::FileHandle> file;
    const platform::HandleRefusal refusal = acquire(platform::HandleOpen::Existing, &file);
    if (refusal == platform::HandleRefusal::Missing) return true;
    // The flush runs outside the lock: a transfer that starts meanwhile shares the handle.
    return file && file->flushData();
}

bool PartialFileHandle::cutTo(int64_t length) {
    std::shared_ptr<platform::FileHandle> file;
    if (acquire(platform::HandleOpen::Existing, &file) != platform::HandleRefusal::None) {
        return false;
    }
    const int64_t size = file->size();
    return size >= 0 && (size <= length || file->truncate(length));
}
