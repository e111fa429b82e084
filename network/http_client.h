// Asynchronous HTTP client: a shared worker for queued requests, a thread per immediate request,
// and the UI task queue through which every result reaches the UI thread.
// Use getInstance()->send / sendImmediate; call runUiTasks on the UI thread after each wake-up.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "network/http_request.h"

namespace network {

// A function run on the UI thread.
using UiTask = std::function<void()>;

class HttpClient {
public:
    // Returns the instance, creating it (and initialising libcurl) when there is none.
    // Any thread.
    static HttpClient* getInstance();
    // Deletes the instance: queued UI tasks are discarded and the shared worker ends after its
    // current transfer. Immediate transfers go on and post to the next instance. UI thread only.
    static void destroyInstance();

    // Queues the request for the shared worker (FIFO); takes ownership. Null is ignored.
    // UI thread only.
    void send(HttpRequest* request);
    // Runs the request on a detached thread of its own; takes ownership. Null is ignored.
    // UI thread only.
    void sendImmediate(HttpRequest* request);
    // Appends a task for the UI thread and wakes it. Any thread.
    void postToUiThread(UiTask task);
    // Runs every queued task in order, holding the queue's lock; a task posted meanwhile runs on
    // the next call. UI thread only.
    void runUiTasks();

    int connectTimeout() const { return connectTimeout_; }
    int transferTimeout() const { return transferTimeout_; }

    // Shortens the time-outs of later instances (seconds; 0 restores 30 and 60). Tests only.
    static void setTimeoutsForTesting(int connectSeconds, int transferSeconds);

    virtual ~HttpClient();

private:
    HttpClient();

    int connectTimeout_;
    int transferTimeout_;
    std::vector<UiTask> uiTasks_;
    std::mutex uiTasksMutex_;
};

}  // namespace network
