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
    std::lock_guard<std::mutex> lock(mutex_);
    if ((*handle = open_.lock())) return platform::HandleRefusal::None;
    const platform::HandleRefusal refusal = platform::openWriteHandle(path_, mode, handle);
    if (refusal == platform::HandleRefusal::None) open_ = *handle;
    return refusal;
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
