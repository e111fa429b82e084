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

// How long a transfer may take to connect, and how slow it may get before it is ended. There is
// no limit on a whole transfer: a large packet on a slow line takes as long as it takes, and only
// a transfer that has all but stopped is cut (then resumed by its caller).
struct TransferLimits {
    int connectSeconds = 30;  // to reach the server and set up the connection
    // A transfer that receives less than stallBytesPerSecond for stallSeconds is ended without
    // status.
    int stallSeconds = 30;
    long stallBytesPerSecond = 1024;
};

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

    const TransferLimits& transferLimits() const { return limits_; }

    // The limits of instances created from now on (the launcher keeps the defaults; tests shorten
    // the stretches). Any thread.
    static void setTransferLimits(const TransferLimits& limits);

    // The limits of the current instance, or of the next one when there is none. Any thread.
    static TransferLimits currentTransferLimits();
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
    const TransferLimits limits_;
    UiTaskQueue uiTasks_;
    std::shared_ptr<WorkerGeneration> worker_;
};

}  // namespace network
