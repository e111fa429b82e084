#include "download/file_digest.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace {

// The blocks that may wait for the hashing thread before the transfer's thread waits in turn,
// and how many must be free again before a waiting transfer thread is woken. 8 x 64 KiB keep
// both threads busy with a wake-up per 256 KiB hashed, in half a MiB.
constexpr size_t kBlockCount = 8;
constexpr size_t kBlockBytes = 64 * 1024;
constexpr size_t kRefillBlocks = kBlockCount / 2;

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
    if (!thread_.joinable()) {
        std::lock_guard<std::mutex> lock(mutex_);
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
        if (filling_ == kNoBlock) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (freeBlocks_.empty()) {
                // Sleep until several blocks are free, not just one: each wake-up costs both
                // threads a system call, and the hashing thread is the one that sets the pace.
                wantRoom_ = true;
                room_.wait(lock, [this] { return freeBlocks_.size() >= kRefillBlocks; });
                wantRoom_ = false;
            }
            filling_ = freeBlocks_.front();
            freeBlocks_.pop_front();
            fillLength_ = 0;
        }
        // The block being filled is this thread's alone: no lock while copying.
        const size_t piece = std::min(length, kBlockBytes - fillLength_);
        std::copy(data, data + piece, blocks_.get() + filling_ * kBlockBytes + fillLength_);
        fillLength_ += piece;
        data += piece;
        length -= piece;
        if (fillLength_ == kBlockBytes) queueFilling();
    }
}

void FileDigest::queueFilling() {
    if (filling_ == kNoBlock) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (fillLength_ > 0) {
        queue_.push_back({filling_, fillLength_});
    } else {
        freeBlocks_.push_back(filling_);
    }
    filling_ = kNoBlock;
    fillLength_ = 0;
    if (hasherIdle_) {
        hasherIdle_ = false;
        work_.notify_one();
    }
}

void FileDigest::drain() {
    queueFilling();
    std::unique_lock<std::mutex> lock(mutex_);
    while (!queue_.empty() || busy_) {
        wantDrained_ = true;
        room_.wait(lock);
    }
    wantDrained_ = false;
}

void FileDigest::hashQueued() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        while (queue_.empty() && !stopping_) {
            hasherIdle_ = true;
            work_.wait(lock);
        }
        hasherIdle_ = false;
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
        // Only a waiter whose condition now holds is woken.
        if ((wantRoom_ && freeBlocks_.size() >= kRefillBlocks) ||
            (wantDrained_ && queue_.empty())) {
            room_.notify_all();
        }
    }
}

void FileDigest::stopThread() {
    if (!thread_.joinable()) return;
    queueFilling();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_.notify_one();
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
