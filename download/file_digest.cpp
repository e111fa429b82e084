#include "download/file_digest.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace {

// The blocks that may wait for the hashing thread before the transfer's thread waits in turn.
// 4 x 64 KiB keep both threads busy (a block takes the hashing thread about 0.1 ms) while the
// whole queue stays a quarter of a MiB.
constexpr size_t kBlockCount = 4;
constexpr size_t kBlockBytes = 64 * 1024;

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
        blocks_.reset(new unsigned char[kBlockCount * kBlockBytes]);
        freeBlocks_.clear();
        for (size_t i = 0; i < kBlockCount; ++i) freeBlocks_.push_back(i);
        stopping_ = false;
        try {
            thread_ = std::thread([this] { hashQueued(); });
        } catch (const std::system_error&) {
            // No thread to be had: the bytes are hashed here, which only costs time.
            blocks_.reset();
            for (size_t done = 0; done < length; done += kBlockBytes) {
                md5_.update(data + done,
                            static_cast<unsigned>(std::min(length - done, kBlockBytes)));
            }
            return;
        }
    }
    while (length > 0) {
        changed_.wait(lock, [this] { return !freeBlocks_.empty(); });
        const size_t block = freeBlocks_.front();
        freeBlocks_.pop_front();
        const size_t piece = std::min(length, kBlockBytes);
        // The block is this thread's until queued: copy without holding the lock.
        lock.unlock();
        std::copy(data, data + piece, blocks_.get() + block * kBlockBytes);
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
        md5_.update(blocks_.get() + filled.block * kBlockBytes,
                    static_cast<unsigned>(filled.length));
        lock.lock();
        busy_ = false;
        freeBlocks_.push_back(filled.block);
        changed_.notify_all();
    }
}

void FileDigest::stopThread() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // The thread takes in whatever is still queued before it ends.
    thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
    freeBlocks_.clear();
    blocks_.reset();
}

std::string FileDigest::hexdigest() {
    drain();
    return md5_.hexdigest();
}
