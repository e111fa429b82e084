#include "download/file_digest.h"

#include <algorithm>
#include <utility>

namespace {

// The blocks that may wait for the hashing thread before the transfer's thread waits in turn.
constexpr size_t kBlockCount = 4;
constexpr size_t kBlockBytes = 256 * 1024;

}  // namespace

FileDigest::FileDigest(const FileDigest& other)
    : md5_(other.md5_), bytes_(other.bytes_), valid_(other.valid_) {}

FileDigest& FileDigest::operator=(const FileDigest& other) {
    if (this == &other) return *this;
    drain();
    md5_ = other.md5_;
    bytes_ = other.bytes_;
    valid_ = other.valid_;
    return *this;
}

FileDigest::~FileDigest() {
    stopThread();
}

void FileDigest::reset() {
    drain();
    md5_ = Md5();
    bytes_ = 0;
    valid_ = true;
}

void FileDigest::update(const unsigned char* data, size_t length) {
    if (length == 0) return;
    bytes_ += static_cast<int64_t>(length);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_.joinable()) {
        blocks_.assign(kBlockCount, std::vector<unsigned char>(kBlockBytes));
        freeBlocks_.clear();
        for (size_t i = 0; i < kBlockCount; ++i) freeBlocks_.push_back(i);
        stopping_ = false;
        thread_ = std::thread([this] { hashQueued(); });
    }
    while (length > 0) {
        changed_.wait(lock, [this] { return !freeBlocks_.empty(); });
        const size_t block = freeBlocks_.front();
        freeBlocks_.pop_front();
        const size_t piece = std::min(length, kBlockBytes);
        // The block is this thread's until queued: copy without holding the lock.
        lock.unlock();
        std::copy(data, data + piece, blocks_[block].begin());
        lock.lock();
        queue_.push_back({block, piece});
        changed_.notify_all();
        data += piece;
        length -= piece;
    }
}

void FileDigest::drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void FileDigest::hashQueued() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping with nothing left
        const Filled filled = queue_.front();
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        md5_.update(blocks_[filled.block].data(), static_cast<unsigned>(filled.length));
        lock.lock();
        busy_ = false;
        freeBlocks_.push_back(filled.block);
        changed_.notify_all();
    }
}

void FileDigest::stopThread() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::string FileDigest::hexdigest() {
    drain();
    return md5_.hexdigest();
}
