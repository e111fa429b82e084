// A TCP listener on 127.0.0.1 that takes every connection and resets it at once, without a byte
// of answer, and records when each attempt arrived: a stand-in for a server that is down, whose
// connection attempts can be counted. Construct, point a URL at port(), read attempts().
#pragma once

#include <chrono>
#include <memory>
#include <vector>

namespace testing_support {

class RefusingListener {
  public:
    // Binds an ephemeral port and starts taking connections on a thread of its own.
    RefusingListener();
    // Stops the thread and closes the socket.
    ~RefusingListener();

    RefusingListener(const RefusingListener&) = delete;
    RefusingListener& operator=(const RefusingListener&) = delete;

    int port() const;
    // Arrival time of every connection so far, in order.
    std::vector<std::chrono::steady_clock::time_point> attempts() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace testing_support
