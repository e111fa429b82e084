// Asynchronous HTTP client: a shared worker for queued requests, a thread per immediate request,
// and the UI task queue through which every result reaches the UI thread.
// Use getInstance()->send / sendImmediate; call runUiTasks on the UI thread after each wake-up
// (the wake-up itself is injected with setUiWakeUp, network/ui_task_queue.h).
#pragma once

#include <memory>

#include "network/http_request.h"
#include "network/ui_task_queue.h"

namespace network {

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

    // Queues the request for the shared worker (FIFO). Null is ignored. UI thread only.
    void send(std::unique_ptr<HttpRequest> request);
    // Runs the request on a detached thread of its own. Null is ignored. UI thread only.
    void sendImmediate(std::unique_ptr<HttpRequest> request);
    // Appends a task for the UI thread and wakes it. Any thread, but the caller must know that
    // this instance is alive; worker threads use postFromTransfer.
    void postToUiThread(UiTask task);
    // One pass of the UI task queue (UiTaskQueue::runPass): the tasks queued before the call, in
    // order; a nested call from a dialog inside a task runs nothing; a task may destroy the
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
    int connectTimeout_;
    int transferTimeout_;
    UiTaskQueue uiTasks_;
    std::shared_ptr<WorkerGeneration> worker_;
};

}  // namespace network
