#include "download/file_sequence.h"

#include <map>
#include <system_error>
#include <thread>
#include <utility>

namespace {

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

// The sequences in use, by final path; one nobody holds any more is made afresh when asked for.
std::map<std::string, std::weak_ptr<FileSequence>>& registry() {
    static std::map<std::string, std::weak_ptr<FileSequence>> sequences;
    return sequences;
}

}  // namespace

std::shared_ptr<FileSequence> FileSequence::forPath(const std::string& finalPath) {
    std::lock_guard<std::mutex> lock(registryMutex());
    auto& sequences = registry();
    std::weak_ptr<FileSequence>& slot = sequences[finalPath];
    if (std::shared_ptr<FileSequence> existing = slot.lock()) return existing;
    // The entries of packets nobody works on any more go, so the map stays small.
    for (auto it = sequences.begin(); it != sequences.end();) {
        if (it->first != finalPath && it->second.expired()) {
            it = sequences.erase(it);
        } else {
            ++it;
        }
    }
    auto made = std::make_shared<FileSequence>();
    sequences[finalPath] = made;
    return made;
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
