#include "network/file_lease.h"

#include <algorithm>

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

std::shared_ptr<FileLease> FileLease::openOwn(const std::string& path, platform::HandleOpen mode,
                                              int64_t first, int64_t end) {
    std::shared_ptr<platform::FileHandle> file;
    if (platform::openWriteHandle(path, mode, &file) != platform::HandleRefusal::None) {
        return nullptr;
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
