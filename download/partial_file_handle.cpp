#include "download/partial_file_handle.h"

#include <map>

namespace {

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

// The holders in use, by partial path; one nobody holds any more is made afresh when asked for.
std::map<std::string, std::weak_ptr<PartialFileHandle>>& registry() {
    static std::map<std::string, std::weak_ptr<PartialFileHandle>> holders;
    return holders;
}

}  // namespace

std::shared_ptr<PartialFileHandle> PartialFileHandle::forPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(registryMutex());
    auto& holders = registry();
    if (std::shared_ptr<PartialFileHandle> existing = holders[path].lock()) return existing;
    // The entries nobody uses any more go, so the map stays small.
    for (auto it = holders.begin(); it != holders.end();) {
        if (it->first != path && it->second.expired()) {
            it = holders.erase(it);
        } else {
            ++it;
        }
    }
    auto made = std::make_shared<PartialFileHandle>(path);
    holders[path] = made;
    return made;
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
