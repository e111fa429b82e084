#include "network/http_client.h"

#include <curl/curl.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "network/curl_transfer.h"

namespace network {

// One shared worker and its FIFOs. Each instance starts its own generation, and a destroyed
// instance ends only its own worker, so a request sent to the next instance is always served.
struct WorkerGeneration {
    std::mutex pendingRequestsMutex;
    std::deque<HttpRequest*> pendingRequests;
    std::mutex finishedResponsesMutex;
    std::deque<HttpResponse*> finishedResponses;
    std::mutex workMutex;
    std::condition_variable workAvailable;
    bool workerQuit = false;  // guarded by workMutex
    char workerErrorBuffer[kErrorBufferSize] = {};
};

namespace {

// Guards the instance pointer, the owner test of worker posts and the limits of new instances.
std::mutex instanceMutex;
HttpClient* instance = nullptr;
TransferLimits limitsOfNewInstances;

// libcurl is initialised once per process and never cleaned up: a transfer on a per-request
// thread may still run when the client is torn down.
std::once_flag curlInitialised;

// The generation served by this thread; null on per-request threads and the UI thread.
thread_local WorkerGeneration* transferGeneration = nullptr;

void deleteResponseAndRequest(HttpResponse* response) {
    HttpRequest* request = response->request;
    delete response;
    delete request;
}

// Owns a finished per-request response (and its request) until it is delivered or discarded.
struct Delivery {
    explicit Delivery(HttpResponse* response) : response(response) {}
    ~Delivery() {
        if (response) deleteResponseAndRequest(response);
    }
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

    HttpResponse* response;
};

// A task that hands a finished response to its request's callback with the instance running
// the task, then deletes the response and the request; discarded unrun, it only deletes them.
UiTask deliveryTask(HttpResponse* response) {
    auto delivery = std::make_shared<Delivery>(response);
    return [delivery] {
        HttpResponse* finished = delivery->response;
        if (finished->request->responseCallback) {
            finished->request->responseCallback(HttpClient::getInstance(), finished);
        }
        delivery->response = nullptr;
        deleteResponseAndRequest(finished);
    };
}

}  // namespace

HttpClient* HttpClient::getInstance() {
    std::call_once(curlInitialised, [] { curl_global_init(CURL_GLOBAL_ALL); });
    std::lock_guard<std::mutex> lock(instanceMutex);
    if (!instance) instance = new HttpClient();
    return instance;
}

void HttpClient::destroyInstance() {
    HttpClient* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(instanceMutex);
        old = instance;
        instance = nullptr;
        // Quit before the lock is released, so the old worker starts no further request.
        if (old && old->worker_) {
            std::lock_guard<std::mutex> work(old->worker_->workMutex);
            old->worker_->workerQuit = true;
        }
    }
    delete old;
}

// Created under instanceMutex (getInstance).
HttpClient::HttpClient() : limits_(limitsOfNewInstances) {}

HttpClient::~HttpClient() {
    if (worker_) {
        {
            std::lock_guard<std::mutex> work(worker_->workMutex);
            worker_->workerQuit = true;
        }
        worker_->workAvailable.notify_all();
    }
    std::lock_guard<std::mutex> lock(instanceMutex);
    if (instance == this) instance = nullptr;
}

void HttpClient::setTransferLimits(const TransferLimits& limits) {
    std::lock_guard<std::mutex> lock(instanceMutex);
    limitsOfNewInstances = limits;
}

TransferLimits HttpClient::currentTransferLimits() {
    std::lock_guard<std::mutex> lock(instanceMutex);
    return instance ? instance->limits_ : limitsOfNewInstances;
}

bool HttpClient::ensureWorker() {
    if (worker_) return true;
    auto generation = std::make_shared<WorkerGeneration>();
    try {
        std::thread(workerLoop, generation).detach();
    } catch (const std::system_error&) {
        return false;
    }
    std::lock_guard<std::mutex> lock(instanceMutex);
    worker_ = generation;
    return true;
}

void HttpClient::send(std::unique_ptr<HttpRequest> request) {
    if (!ensureWorker()) {
        if (request) failWithoutThread(request.release());
        return;
    }
    if (!request) return;
    {
        // The FIFO owns its requests until the worker takes them (or drops them on quitting).
        std::lock_guard<std::mutex> lock(worker_->pendingRequestsMutex);
        worker_->pendingRequests.push_back(request.release());
    }
    std::lock_guard<std::mutex> work(worker_->workMutex);
    worker_->workAvailable.notify_one();
}

void HttpClient::sendImmediate(std::unique_ptr<HttpRequest> request) {
    if (!request) return;
    HttpRequest* owned = request.release();  // the thread owns it from here on
    try {
        std::thread(runImmediate, owned).detach();
    } catch (const std::system_error&) {
        failWithoutThread(owned);
    }
}

void HttpClient::failWithoutThread(HttpRequest* request) {
    auto* response = new HttpResponse(request);
    response->errorText = "could not start a thread";
    postToUiThread(deliveryTask(response));
}

void HttpClient::postToUiThread(UiTask task) {
    uiTasks_.post(std::move(task));
}

void HttpClient::postFromTransfer(UiTask task) {
    bool posted = false;
    {
        std::lock_guard<std::mutex> lock(instanceMutex);
        if (transferGeneration) {
            // A shared worker's results belong to its own instance only.
            if (instance && instance->worker_.get() == transferGeneration) {
                instance->uiTasks_.append(std::move(task));
                posted = true;
            }
        } else {
            if (!instance) instance = new HttpClient();
            instance->uiTasks_.append(std::move(task));
            posted = true;
        }
    }
    // Woken outside the lock: the wake-up pipe may block until the UI thread drains it.
    if (posted) wakeUiThread();
}

void HttpClient::runUiTasks() {
    uiTasks_.runPass();
}

void HttpClient::workerLoop(std::shared_ptr<WorkerGeneration> generation) {
    transferGeneration = generation.get();
    for (;;) {
        HttpRequest* request = nullptr;
        {
            std::unique_lock<std::mutex> work(generation->workMutex);
            generation->workAvailable.wait(work, [&] {
                if (generation->workerQuit) return true;
                std::lock_guard<std::mutex> lock(generation->pendingRequestsMutex);
                return !generation->pendingRequests.empty();
            });
            if (generation->workerQuit) break;
            std::lock_guard<std::mutex> lock(generation->pendingRequestsMutex);
            request = generation->pendingRequests.front();
            generation->pendingRequests.pop_front();
        }

        auto* response = new HttpResponse(request);
        runTransfer(response, generation->workerErrorBuffer);
        {
            std::lock_guard<std::mutex> lock(generation->finishedResponsesMutex);
            generation->finishedResponses.push_back(response);
        }
        // One delivery per finished response, each taking the oldest, keeps the finish order.
        // Dropped when the owner is gone; the response is then freed below.
        std::weak_ptr<WorkerGeneration> weak = generation;
        postFromTransfer([weak] {
            std::shared_ptr<WorkerGeneration> owned = weak.lock();
            if (owned) getInstance()->dispatchOneResponse(owned);
        });
    }

    // Requests that were never performed are never answered.
    {
        std::lock_guard<std::mutex> lock(generation->pendingRequestsMutex);
        for (HttpRequest* request : generation->pendingRequests) delete request;
        generation->pendingRequests.clear();
    }
    std::lock_guard<std::mutex> lock(generation->finishedResponsesMutex);
    for (HttpResponse* response : generation->finishedResponses) deleteResponseAndRequest(response);
    generation->finishedResponses.clear();
}

void HttpClient::dispatchOneResponse(const std::shared_ptr<WorkerGeneration>& generation) {
    HttpResponse* response = nullptr;
    {
        std::lock_guard<std::mutex> lock(generation->finishedResponsesMutex);
        if (generation->finishedResponses.empty()) return;
        response = generation->finishedResponses.front();
        generation->finishedResponses.pop_front();
    }
    Delivery delivery(response);
    if (response->request->responseCallback) response->request->responseCallback(this, response);
}

void HttpClient::runImmediate(HttpRequest* request) {
    transferGeneration = nullptr;
    auto* response = new HttpResponse(request);
    char errorBuffer[kErrorBufferSize] = {};
    runTransfer(response, errorBuffer);
    postFromTransfer(deliveryTask(response));
}

}  // namespace network
