#include "network/file_lease.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>

namespace network {

FileLease::FileLease(std::shared_ptr<platform::FileHandle> file, int64_t first, int64_t end,
                     std::vector<std::pair<int64_t, int64_t>> kept,
                     std::function<bool()> startOver)
    : file_(std::move(file)),
      first_(first),
      end_(end),
      kept_(std::move(kept)),
      startOver_(std::move(startOver)) {}

bool FileLease::masked(int64_t offset, size_t length) const {
    if (offset < first_) return true;
    const int64_t last = offset + static_cast<int64_t>(length);  // one past
    if (end_ >= 0 && last > end_) return true;
    return std::any_of(kept_.begin(), kept_.end(), [&](const std::pair<int64_t, int64_t>& span) {
        return offset <= span.second && span.first < last;
    });
}

bool FileLease::write(int64_t offset, const unsigned char* data, size_t length, int* error) {
    if (!file_ || masked(offset, length)) {
        if (error) *error = kOutsideLease;
        return false;
    }
    return file_->writeAt(offset, data, length, error);
}

int64_t FileLease::read(int64_t offset, unsigned char* data, size_t length) {
    return file_ ? file_->readAt(offset, data, length) : -1;
}

bool FileLease::startOver() {
    if (!file_ || !startOver_ || !startOver_()) return false;
    first_ = 0;
    return true;
}

void FileLease::release() {
    file_.reset();
    startOver_ = nullptr;
}

namespace {

// The handles of files opened without an owner, by path: downloads of ranges of one file, or a
// download that replaces one still ending, share the handle (on Windows no second handle for
// writing could be opened beside it).
std::mutex& ownHandlesMutex() {
    static std::mutex mutex;
    return mutex;
}
std::map<std::string, std::weak_ptr<platform::FileHandle>>& ownHandles() {
    static std::map<std::string, std::weak_ptr<platform::FileHandle>> handles;
    return handles;
}

// The open handle of a path that equals `path` but for the letter case of ASCII letters.
std::shared_ptr<platform::FileHandle> sameNameIgnoringCase(
    const std::map<std::string, std::weak_ptr<platform::FileHandle>>& handles,
    const std::string& path) {
    auto lower = [](std::string text) {
        for (char& c : text) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return text;
    };
    const std::string wanted = lower(path);
    for (const auto& entry : handles) {
        if (lower(entry.first) != wanted) continue;
        if (std::shared_ptr<platform::FileHandle> open = entry.second.lock()) return open;
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<FileLease> FileLease::openOwn(const std::string& path, platform::HandleOpen mode,
                                              int64_t first, int64_t end) {
    std::shared_ptr<platform::FileHandle> file;
    {
        std::lock_guard<std::mutex> lock(ownHandlesMutex());
        auto& handles = ownHandles();
        for (auto it = handles.begin(); it != handles.end();) {
            it = it->second.expired() ? handles.erase(it) : std::next(it);
        }
        file = handles[path].lock();
        if (file) {
            if (mode == platform::HandleOpen::Replace && !file->truncate(0)) return nullptr;
        } else {
            const platform::HandleRefusal refusal = platform::openWriteHandle(path, mode, &file);
            if (refusal == platform::HandleRefusal::SharedWrite) {
                // Held for writing: perhaps by this process under another spelling of the same
                // name (file names that differ in letter case only are one file on Windows).
                file = sameNameIgnoringCase(handles, path);
                if (file && mode == platform::HandleOpen::Replace && !file->truncate(0)) {
                    file.reset();
                }
            }
            if (!file) {
                handles.erase(path);
                return nullptr;
            }
            handles[path] = file;
        }
    }
    if (first < 0) first = std::max<int64_t>(0, file->size());
    std::weak_ptr<platform::FileHandle> weak = file;
    return std::make_shared<FileLease>(file, first, end, std::vector<std::pair<int64_t, int64_t>>{},
                                       [weak] {
                                           auto open = weak.lock();
                                           return open && open->truncate(0);
                                       });
}

}  // namespace network
