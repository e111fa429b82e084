/*
 * Does the listener's work directly on POSIX sockets. The constructor binds and listens, learns
 * the port and starts the thread last, so run() finds a listening socket. The destructor goes the
 * other way: it sets stopping, joins the thread, then closes the socket. The list of attempts is
 * shared between threads under the mutex.
 */
#include "tests/support/refusing_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace testing_support {

struct RefusingListener::Impl {
    int socket = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> attempts;
    std::thread thread;

    void run() {
        while (!stopping.load()) {
            pollfd waiting{socket, POLLIN, 0};
            // Waits at most 50 ms, so the destructor's join isn't held up when nobody connects; a
            // blocking accept could wait forever. Zero is a timeout, a negative result an error.
            if (poll(&waiting, 1, 50) <= 0) continue;
            const int connection = accept(socket, nullptr, nullptr);
            if (connection < 0) continue;
            {
                // The lock covers just the list, and attempts() returns a copy made under it.
                std::lock_guard<std::mutex> lock(mutex);
                attempts.push_back(std::chrono::steady_clock::now());
            }
            // A zero linger turns the close into a reset: the client sees the connection refused
            // mid-way, with no answer at all.
            linger reset{1, 0};
            setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            close(connection);
        }
    }
};

RefusingListener::RefusingListener() : impl_(std::make_unique<Impl>()) {
    impl_->socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one; getsockname below writes the chosen port back into
    // address.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (impl_->socket < 0 ||
        bind(impl_->socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(impl_->socket, 16) != 0 ||
        getsockname(impl_->socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return;  // port() stays 0: the test fails on its first expectation
    }
    impl_->port = ntohs(address.sin_port);
    impl_->thread = std::thread([this] { impl_->run(); });
}

RefusingListener::~RefusingListener() {
    impl_->stopping.store(true);
    if (impl_->thread.joinable()) impl_->thread.join();
    // Also closes a socket that was created but couldn't be bound or listened on.
    if (impl_->socket >= 0) close(impl_->socket);
}

int RefusingListener::port() const {
    return impl_->port;
}

std::vector<std::chrono::steady_clock::time_point> RefusingListener::attempts() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->attempts;
}

}  // namespace testing_support
