// The hand-over from worker threads to the UI thread: tasks are posted from any thread and run
// in order on the UI thread, in passes that the UI thread starts after every wake-up of its event
// loop. How the loop is woken belongs to the UI toolkit: start-up injects it once with
// setUiWakeUp, so this module (and the network layer around it) knows no toolkit.
// The HTTP client owns one UiTaskQueue; everything else goes through the client.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace network {

// A function run on the UI thread.
using UiTask = std::function<void()>;

// Wakes the UI thread's event loop from any thread; the loop then runs a pass.
using UiWakeUp = void (*)();

// Sets the wake-up that every post (and every pass that leaves tasks behind) calls. Set it on the
// UI thread before any worker thread starts; null, the default, wakes nothing: the UI thread then
// sees new tasks only when something else wakes it.
void setUiWakeUp(UiWakeUp wakeUp);

// Calls the wake-up set by setUiWakeUp, if any. Any thread; call it outside every lock, since
// the toolkit's wake-up may block until the UI thread reads it.
void wakeUiThread();

class UiTaskQueue {
  public:
    UiTaskQueue() = default;
    // Discards every task not yet run. A pass in progress (the queue destroyed by one of its
    // tasks) stops after that task. UI thread only.
    ~UiTaskQueue();

    UiTaskQueue(const UiTaskQueue&) = delete;
    UiTaskQueue& operator=(const UiTaskQueue&) = delete;

    // Appends a task without waking the UI thread; the caller wakes it once its own locks are
    // released. Any thread.
    void append(UiTask task);
    // Appends a task and wakes the UI thread. Any thread.
    void post(UiTask task);

    // Runs the tasks queued before the call, oldest first; a task posted meanwhile waits for the
    // next pass. The queue's lock is not held while a task runs, so a task may post, open a
    // modal dialog or destroy the queue (the rest of the pass is then discarded). A nested call
    // (from a dialog's loop inside a task) runs nothing, so nothing happens underneath an open
    // dialog. Since that dialog's loop used up the wake-ups of tasks posted while it was open,
    // a pass that ends with tasks waiting wakes the loop again. UI thread only.
    void runPass();

  private:
    std::mutex mutex_;
    std::vector<UiTask> tasks_;  // guarded by mutex_
    // Tasks taken out of tasks_ for the running pass (UI thread only).
    std::deque<UiTask> running_;
    // A pass is running (UI thread only).
    bool draining_ = false;
    // Cleared by the destructor; a pass in progress checks it after every task.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace network
