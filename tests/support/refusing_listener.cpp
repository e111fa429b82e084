/*
 * Accepts connections on one background thread, which notes the time of each and resets it until
 * the destructor sets stopping. The test's thread reads the recorded times while that thread adds
 * to them, so both take the mutex. The port is settled before the thread starts and needs no lock.
 */
#include "tests/support/refusing_listener.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "tests/support/test_socket.h"

namespace testing_support {

struct RefusingListener::Impl {
    SocketLibrary library;  // outlives the socket
    Socket socket = kNoSocket;
    int port = 0;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> attempts;
    std::thread thread;

    void run() {
        while (!stopping.load()) {
            // With nothing to accept, the loop goes back to its check of stopping.
            if (!waitReadable(socket, 50)) continue;
            const Socket connection = acceptConnection(socket);
            if (connection == kNoSocket) continue;
            {
                // Recorded before the reset, so a client that has seen its connection fail is
                // already counted.
                std::lock_guard<std::mutex> lock(mutex);
                attempts.push_back(std::chrono::steady_clock::now());
            }
            // The client sees the connection refused mid-way, with no answer at all.
            resetConnection(connection);
        }
    }
};

RefusingListener::RefusingListener() : impl_(std::make_unique<Impl>()) {
    // On failure port() stays 0: the test fails on its first expectation.
    impl_->socket = listenOnLoopback(&impl_->port);
    if (impl_->socket != kNoSocket) impl_->thread = std::thread([this] { impl_->run(); });
}

RefusingListener::~RefusingListener() {
    impl_->stopping.store(true);
    // Joined before the socket is closed, since run() still uses it. Without a listening socket no
    // thread was started.
    if (impl_->thread.joinable()) impl_->thread.join();
    if (impl_->socket != kNoSocket) closeSocket(impl_->socket);
}

int RefusingListener::port() const {
    return impl_->port;
}

std::vector<std::chrono::steady_clock::time_point> RefusingListener::attempts() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->attempts;
}

}  // namespace testing_support
