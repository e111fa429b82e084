// The MD5 of a packet file computed while its transfer writes it: handed to downloadFile, fed on
// the transfer's thread, read on the UI thread once the completion has arrived. The hashing runs
// on a thread of its own, so it overlaps the transfer instead of slowing it; finish() (called by
// the transfer's thread at its end) waits for it and then ends that thread and frees its blocks,
// so a finished digest costs a few bytes however long it is kept. A copy carries the digest of a
// partial file over to the transfer that resumes it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "download/md5.h"
#include "network/body_digest.h"

class FileDigest : public network::BodyDigest {
  public:
    FileDigest() = default;
    // Copies the digest state (the source must be finished); the copy has no thread running.
    FileDigest(const FileDigest& other);
    FileDigest& operator=(const FileDigest& other);
    ~FileDigest() override;

    // Transfer thread only, like every BodyDigest call.
    void reset() override;
    // Copies the bytes into blocks for the hashing thread (started on first use), handing each
    // block over once full; waits while all blocks are taken until half of them are free again.
    void update(const unsigned char* data, size_t length) override;
    int64_t bytesHashed() const override { return bytes_; }
    void invalidate() override { valid_ = false; }
    // Waits for the hashing thread to take in everything queued, then ends it and frees the
    // blocks; a later update() starts them afresh.
    void finish() override { stopThread(); }

    // Once finished: false when the digest could not follow the file.
    bool valid() const { return valid_; }
    // Once finished: 32 lower-case hexadecimal characters of the bytes hashed.
    std::string hexdigest();

  private:
    // Hands the block being filled, if any, to the hashing thread.
    void queueFilling();
    // Hands over the block being filled and waits until the hashing thread has taken in
    // everything queued.
    void drain();
    void hashQueued();
    // Lets the hashing thread take in everything queued, ends it and frees the blocks.
    void stopThread();

    Md5 md5_;  // the hashing thread's while it runs; anyone's once drained
    int64_t bytes_ = 0;
    bool valid_ = true;

    // A few fixed blocks carry the bytes to the hashing thread and are used over and over, so
    // the queue costs the same little memory for a file of any size.
    struct Filled {
        size_t block;
        size_t length;
    };
    static constexpr size_t kNoBlock = static_cast<size_t>(-1);
    std::unique_ptr<unsigned char[]> blocks_;  // allocated with the thread, freed when it ends
    // The block the transfer's thread is filling and the bytes in it; that thread's alone.
    size_t filling_ = kNoBlock;
    size_t fillLength_ = 0;
    std::mutex mutex_;
    std::condition_variable work_;   // the hashing thread waits here for blocks
    std::condition_variable room_;   // the others wait here for free blocks or an empty queue
    std::deque<size_t> freeBlocks_;  // guarded by mutex_
    std::deque<Filled> queue_;       // guarded by mutex_
    bool busy_ = false;              // guarded by mutex_: a block is being hashed
    bool stopping_ = false;          // guarded by mutex_
    // Guarded by mutex_: who waits, so that a wake-up (a system call) is only made when needed.
    bool hasherIdle_ = false;
    bool wantRoom_ = false;
    bool wantDrained_ = false;
    std::thread thread_;
};
