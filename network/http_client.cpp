#include "network/http_client.h"

#include <FL/Fl.H>

namespace network {

// TODO(network): the real engine. This stand-in only runs the UI task queue.
static HttpClient* instance = nullptr;

HttpClient* HttpClient::getInstance() {
    if (!instance) instance = new HttpClient();
    return instance;
}

void HttpClient::destroyInstance() {
    delete instance;
    instance = nullptr;
}

HttpClient::HttpClient() : connectTimeout_(30), transferTimeout_(60) {}

HttpClient::~HttpClient() = default;

void HttpClient::send(HttpRequest* request) { delete request; }

void HttpClient::sendImmediate(HttpRequest* request) { delete request; }

void HttpClient::postToUiThread(UiTask task) {
    {
        std::lock_guard<std::mutex> lock(uiTasksMutex_);
        uiTasks_.push_back(std::move(task));
    }
    Fl::awake();
}

void HttpClient::runUiTasks() {
    std::lock_guard<std::mutex> lock(uiTasksMutex_);
    while (!uiTasks_.empty()) {
        uiTasks_.front()();
        uiTasks_.erase(uiTasks_.begin());
    }
}

void HttpClient::setTimeoutsForTesting(int, int) {}

}  // namespace network
