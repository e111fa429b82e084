// A forward HTTP proxy on 127.0.0.1 for the tests, built on the tests' plain sockets
// (test_socket.h) so the Linux and the Windows suites share it. It takes requests in the absolute
// form a client sends a proxy ("GET http://host:port/path HTTP/1.1"), records each request line,
// and either forwards the request to the host it names (one request per connection, closed after
// the answer), answers it itself for a host that exists only behind the proxy, or refuses every
// request, CONNECT included, with 407 as a proxy that wants credentials does.
//
//   testing_support::TestProxy proxy;        // listening once constructed
//   setenv("http_proxy", proxy.url().c_str(), 1);
//   ... proxy.requestLines() ...
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class TestProxy {
  public:
    // Binds an ephemeral port on 127.0.0.1 and serves on a thread of its own.
    TestProxy();
    // Stops the thread and closes the socket.
    ~TestProxy();

    TestProxy(const TestProxy&) = delete;
    TestProxy& operator=(const TestProxy&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>".
    std::string url() const;

    // Every request from now on is answered 407 with a Basic challenge (false: served again).
    void askForCredentials(bool ask = true);
    // Requests for `host` (as the request names it, "name" or "name:port") are answered by the
    // proxy itself: 200 with `body`, whatever the path. A request in origin form ("GET /x") is
    // for the host its Host field names: answerFor("127.0.0.1:<port()>", script) serves an
    // automatic configuration script from the proxy itself.
    void answerFor(const std::string& host, const std::string& body);

    // The request line of every request so far, in arrival order.
    std::vector<std::string> requestLines() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace testing_support
