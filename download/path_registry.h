// One shared object per path, for as long as anyone holds it: the handle of a partial file, the
// file sequence of a packet. Asking for a path nobody holds any more makes the object afresh.
//
//   static PathRegistry<FileSequence> sequences;
//   std::shared_ptr<FileSequence> sequence =
//       sequences.forPath(path, [] { return std::make_shared<FileSequence>(); });
//
// Any thread; the registry locks itself.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

template <typename T>
class PathRegistry {
public:
    // The object registered for `path`, or the one `make()` returns, registered for it.
    template <typename Make>
    std::shared_ptr<T> forPath(const std::string& path, Make make) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::shared_ptr<T> existing = entries_[path].lock()) return existing;
        // The entries nobody uses any more go, so the map stays small.
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->first != path && it->second.expired()) {
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
        std::shared_ptr<T> made = make();
        entries_[path] = made;
        return made;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::weak_ptr<T>> entries_;  // guarded by mutex_
};
