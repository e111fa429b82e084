// Shared pieces of the network tests: the UI-queue pump, a string body sink and a temp folder.
// Include from a *_test.cpp; pumpUntil drives the client's UI task queue as the product does.
#pragma once

#include <FL/Fl.H>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "network/http_client.h"
#include "network/ui_task_queue.h"
#include "tests/support/temp_files.h"

namespace network_test {

// Wakes and drains the UI task queue until `done` holds; false when `timeout` passes first.
inline bool pumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Fl::wait(0.02);
        network::HttpClient::getInstance()->runUiTasks();
    }
    return true;
}

// Drains the UI task queue for `duration`.
inline void pumpFor(std::chrono::milliseconds duration) {
    pumpUntil([] { return false; }, duration);
}

// Body sink for requests built by hand: appends to the std::string `user`.
inline size_t appendToString(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

using testing_support::readFile;
using testing_support::writeFile;
using TempDir = testing_support::TempFolder;

// Distinct bytes, so that an offset error shows in a comparison.
inline std::string patternBytes(size_t count) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return bytes;
}

// The product locks FLTK on the UI thread before any worker starts and wakes the loop with
// Fl::awake; so do the tests.
class FltkLockEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        Fl::lock();
        network::setUiWakeUp([] { Fl::awake(); });
    }
};

// Limits of the next client with short stretches (seconds), so that faults show quickly.
inline void shortenLimits(int connectSeconds, int stallSeconds) {
    network::TransferLimits limits;
    limits.connectSeconds = connectSeconds;
    limits.stallSeconds = stallSeconds;
    network::HttpClient::setTransferLimits(limits);
}

// Leaves the client as a fresh process would have it.
inline void resetClient() {
    network::HttpClient::destroyInstance();
    network::HttpClient::setTransferLimits(network::TransferLimits());
}

}  // namespace network_test
