// Asynchronous HTTP client: a shared worker for queued requests, a thread per immediate request,
// and the UI task queue through which every result reaches the UI thread.
// Use getInstance()->send / sendImmediate; call runUiTasks on the UI thread after each wake-up.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "network/http_request.h"

namespace network {

// A function run on the UI thread.
using UiTask = std::function<void()>;

struct WorkerGeneration;

class HttpClient {
  public:
    // Returns the instance, creating it (and initialising libcurl once per process) when there is
    // none. Any thread.
    static HttpClient* getInstance();
    // Deletes the instance: queued UI tasks are discarded unrun and the shared worker of this
    // instance ends after its current transfer; requests still waiting for it are never answered.
    // Immediate transfers go on and post to the next instance. UI thread only; may be called
    // from inside a UI task.
    static void destroyInstance();

    // Queues the request for the shared worker (FIFO); takes ownership. Null is ignored.
    // UI thread only.
    void send(HttpRequest* request);
    // Runs the request on a detached thread of its own; takes ownership. Null is ignored.
    // UI thread only.
    void sendImmediate(HttpRequest* request);
    // Appends a task for the UI thread and wakes it (Fl::awake). Any thread, but the caller must
    // know that this instance is alive; worker threads use postFromTransfer. The UI thread must
    // have called Fl::lock() before the first post, or the wake-up goes nowhere.
    void postToUiThread(UiTask task);
    // Runs the tasks queued before the call, in order; a task posted meanwhile runs on the next
    // call. The queue's lock is not held while a task runs, so a task may open a nested event
    // loop (a nested call returns at once: no task runs under an open dialog) or destroy the
    // client (the rest of the pass is then discarded). UI thread only.
    void runUiTasks();

    int connectTimeout() const { return connectTimeout_; }
    int transferTimeout() const { return transferTimeout_; }

    // Shortens the time-outs of later instances (seconds; 0 restores 30 and 60). Tests only.
    static void setTimeoutsForTesting(int connectSeconds, int transferSeconds);

    // The time-outs of the current instance, or of the next one when there is none. Any thread.
    static void currentTimeouts(int* connectSeconds, int* transferSeconds);
    // Posts a task from a transfer thread: a shared worker posts only to the instance that owns
    // it (the task is dropped once that instance is gone); a per-request thread posts to the
    // current instance, creating one when needed. Worker threads only.
    static void postFromTransfer(UiTask task);

    virtual ~HttpClient();

  private:
    HttpClient();

    // Starts this instance's shared worker on first use; false when no thread could be started.
    [[nodiscard]] bool ensureWorker();
    // Answers a request for which no thread could be started: a failure without status.
    void failWithoutThread(HttpRequest* request);
    static void workerLoop(std::shared_ptr<WorkerGeneration> generation);
    static void runImmediate(HttpRequest* request);
    // Delivers the oldest finished response of `generation` (UI thread).
    void dispatchOneResponse(const std::shared_ptr<WorkerGeneration>& generation);
    // Appends a task without waking the UI thread; the caller wakes it.
    void appendTask(UiTask task);

    int connectTimeout_;
    int transferTimeout_;
    std::vector<UiTask> uiTasks_;
    std::mutex uiTasksMutex_;
    // Tasks taken out of uiTasks_ for the running pass (UI thread only).
    std::deque<UiTask> runningTasks_;
    // A pass is running; a nested call (from a modal dialog's loop inside a task) returns at once.
    bool draining_ = false;
    // Cleared by the destructor; a pass in progress checks it after every task.
    std::shared_ptr<bool> alive_;
    std::shared_ptr<WorkerGeneration> worker_;
};

}  // namespace network
