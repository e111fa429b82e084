#include "download/file_digest.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// Bytes that may wait for the hashing thread before the transfer's thread waits in turn.
constexpr size_t kMaxQueuedBytes = 4 * 1024 * 1024;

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
        stopping_ = false;
        thread_ = std::thread([this] { hashQueued(); });
    }
    changed_.wait(lock, [this] { return queuedBytes_ < kMaxQueuedBytes; });
    queue_.emplace_back(data, data + length);
    queuedBytes_ += length;
    changed_.notify_all();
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
        std::vector<unsigned char> piece = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        // Md5 takes unsigned lengths; pieces from a transfer are far smaller, but stay exact.
        const unsigned char* data = piece.data();
        size_t left = piece.size();
        while (left > 0) {
            const size_t step = std::min<size_t>(left, std::numeric_limits<unsigned>::max());
            md5_.update(data, static_cast<unsigned>(step));
            data += step;
            left -= step;
        }
        lock.lock();
        busy_ = false;
        queuedBytes_ -= piece.size();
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
