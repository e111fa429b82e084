#include "download/file_sequence.h"

#include <system_error>
#include <thread>
#include <utility>

#include "download/path_registry.h"

namespace {

// The sequences in use, by final path.
PathRegistry<FileSequence>& registry() {
    static PathRegistry<FileSequence> sequences;
    return sequences;
}

}  // namespace

std::shared_ptr<FileSequence> FileSequence::forPath(const std::string& finalPath) {
    return registry().forPath(finalPath, [] { return std::make_shared<FileSequence>(); });
}

bool FileSequence::busy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_ || !queue_.empty();
}

void FileSequence::post(Task task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(task));
        if (running_) return;
        running_ = true;
    }
    try {
        // The worker holds the sequence until its queue is empty.
        std::thread([self = shared_from_this()] { self->runQueued(); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the queue is worked off here, in the same order.
        runQueued();
    }
}

void FileSequence::runQueued() {
    for (;;) {
        Task task;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (queue_.empty()) {
                running_ = false;
                return;
            }
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}
