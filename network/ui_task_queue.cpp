/*
 * Tasks move from tasks_, filled under the mutex by the posting threads, to running_, which the UI
 * thread drains without the lock. The shared alive_ flag lets a pass notice that its own task
 * destroyed the queue.
 */
#include "network/ui_task_queue.h"

#include <atomic>

namespace network {

namespace {

std::atomic<UiWakeUp> uiWakeUp{nullptr};

}  // namespace

void setUiWakeUp(UiWakeUp wakeUp) {
    uiWakeUp.store(wakeUp);
}

void wakeUiThread() {
    if (UiWakeUp wakeUp = uiWakeUp.load()) wakeUp();
}

UiTaskQueue::~UiTaskQueue() {
    *alive_ = false;
}

void UiTaskQueue::append(UiTask task) {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
}

void UiTaskQueue::post(UiTask task) {
    append(std::move(task));
    wakeUiThread();
}

void UiTaskQueue::runPass() {
    if (draining_) return;
    draining_ = true;
    // This copy keeps the flag readable after a task has destroyed the queue and its members.
    const std::shared_ptr<bool> alive = alive_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (UiTask& task : tasks_) running_.push_back(std::move(task));
        tasks_.clear();
    }
    while (!running_.empty()) {
        // Moved out and popped first, since the task may destroy running_ while it executes.
        UiTask task = std::move(running_.front());
        running_.pop_front();
        task();
        // The task destroyed the queue: the remaining tasks went with it.
        if (!*alive) return;
    }
    draining_ = false;

    bool left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        left = !tasks_.empty();
    }
    if (left) wakeUiThread();
}

}  // namespace network
