// The ordered queue of blocking work on one packet's files (its partial file, journal and final
// file), shared by every owner of that packet in the process: a run, the run that replaces it
// after a restart or "download again", and the clean-up a run leaves behind all find the same
// sequence by the packet's final path, so their file work never overlaps and runs in the order it
// was posted. Tasks run one at a time on a worker thread that lives while tasks are queued.
//
// The sequence carries an epoch. Whoever moves the packet on (a pause, a run torn down, a new run
// over the same folder) advances it; a task remembers the epoch it was posted at and, being
// stale, does nothing destructive: it asks isCurrent() before each step (each chunk of a hash,
// each attempt of a rename or removal).
//
//   auto sequence = FileSequence::forPath(finalPath);
//   const uint64_t epoch = sequence->epoch();
//   sequence->post([sequence, epoch] { if (sequence->isCurrent(epoch)) ...; });
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class FileSequence : public std::enable_shared_from_this<FileSequence> {
  public:
    // The sequence of the packet whose final file is `finalPath`: the one already in use, else a
    // new one. Any thread.
    [[nodiscard]] static std::shared_ptr<FileSequence> forPath(const std::string& finalPath);

    FileSequence() = default;
    FileSequence(const FileSequence&) = delete;
    FileSequence& operator=(const FileSequence&) = delete;

    // The current epoch. Any thread.
    [[nodiscard]] uint64_t epoch() const { return epoch_.load(); }
    // Ends the current epoch: work posted before is stale from now on. Returns the new epoch.
    uint64_t advance() { return ++epoch_; }
    // True while `epoch` is still the current one. Any thread.
    [[nodiscard]] bool isCurrent(uint64_t epoch) const { return epoch_.load() == epoch; }
    // True while a task is queued or running. Any thread.
    [[nodiscard]] bool busy() const;

    using Task = std::function<void()>;
    // Runs `task` after every task posted before it, on the sequence's worker. When no thread can
    // be started the queue is run on the calling thread before this returns.
    void post(Task task);

  private:
    void runQueued();

    std::atomic<uint64_t> epoch_{1};
    mutable std::mutex mutex_;
    std::deque<Task> queue_;  // guarded by mutex_
    bool running_ = false;    // guarded by mutex_: a worker takes tasks from the queue
};
