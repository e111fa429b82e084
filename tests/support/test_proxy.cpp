/*
 * Runs a small HTTP proxy on one background thread, which takes connections one after another and
 * reads a single request head from each. The request line is recorded first, then one outcome is
 * chosen in a fixed order: the 407 refusal, an answer set by the test, 501 for what cannot be
 * forwarded, or forwarding to the named host. The test thread and the proxy thread share the
 * settings and the record under one mutex, which is not held while bytes go over a socket. The
 * destructor joins the thread before it closes the listening socket.
 */
#include "tests/support/test_proxy.h"

#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <thread>

#include "tests/support/test_socket.h"

namespace testing_support {

namespace {

// The most of a request head the proxy reads.
constexpr size_t kMaxHead = 64 * 1024;

// Gives up on a peer that sends or takes nothing for this long.
constexpr int kPatienceSeconds = 5;

bool sendAll(Socket socket, const std::string& bytes) {
    // One call may take only part of the bytes, so the remainder is offered again. A result of 0
    // counts as failure just like a negative one, which keeps the loop from spinning.
    size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = sendSome(socket, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Reads up to the blank line that ends the head; what came after it stays in `rest`.
bool readHead(Socket socket, std::string* head, std::string* rest) {
    std::string bytes;
    char buffer[4096];
    while (bytes.size() < kMaxHead) {
        // The search covers everything received so far, so a blank line split between two receives
        // is still found. The head keeps the line end of its last field: "GET / HTTP/1.1\r\nHost:
        // a\r\n\r\nxyz" gives a head ending in "Host: a\r\n" and a rest of "xyz". hostHeader() and
        // forward() rely on each line being ended that way.
        const size_t end = bytes.find("\r\n\r\n");
        if (end != std::string::npos) {
            *head = bytes.substr(0, end + 2);
            *rest = bytes.substr(end + 4);
            return true;
        }
        const int n = receiveSome(socket, buffer, sizeof buffer);
        if (n <= 0) return false;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return false;
}

std::string lowerCase(std::string text) {
    // std::tolower is undefined for negative values other than EOF, hence the detour through
    // unsigned char for bytes above 127.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The value of the head's Host field, "" when it has none.
std::string hostHeader(const std::string& head) {
    // `at` stands on the line end before the next field, starting with the one after the request
    // line. At the head's last line end, at + 2 equals the size and the walk stops.
    size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
        const size_t end = head.find("\r\n", at + 2);
        const std::string field = head.substr(at + 2, end - at - 2);
        if (lowerCase(field.substr(0, 5)) == "host:") {
            const size_t value = field.find_first_not_of(" \t", 5);
            return value == std::string::npos ? std::string() : field.substr(value);
        }
        at = end;
    }
    return std::string();
}

}  // namespace

// The listener and the port are set before the thread starts and are read without the lock. The
// mutex guards requestLines, askForCredentials and answers, which both threads touch; `stopping`
// is atomic instead.
struct TestProxy::Impl {
    SocketLibrary library;  // outlives the sockets
    Socket listener = kNoSocket;
    int port = 0;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    std::vector<std::string> requestLines;
    bool askForCredentials = false;
    std::map<std::string, std::string> answers;  // host -> body
    std::thread thread;

    void run() {
        while (!stopping.load()) {
            // The wait is short so that `stopping` is looked at again even when nobody connects; a
            // blocking accept would leave the destructor stuck in join().
            if (!waitReadable(listener, 50)) continue;
            const Socket client = acceptConnection(listener);
            if (client == kNoSocket) continue;
            limitWaits(client, kPatienceSeconds);
            serve(client);
            closeSocket(client);
        }
    }

    // One request of one connection; the connection is closed afterwards.
    void serve(Socket client) {
        std::string head;
        std::string rest;
        if (!readHead(client, &head, &rest)) return;
        const std::string line = head.substr(0, head.find("\r\n"));
        bool refuse = false;
        std::string body;
        bool answered = false;
        const size_t methodEnd = line.find(' ');
        const size_t targetEnd = line.find(' ', methodEnd + 1);
        if (methodEnd == std::string::npos || targetEnd == std::string::npos) return;
        const std::string method = line.substr(0, methodEnd);
        const std::string target = line.substr(methodEnd + 1, targetEnd - methodEnd - 1);
        // "http://host[:port]/path" -> host[:port] and /path.
        std::string host;
        std::string path = "/";
        if (target.compare(0, 7, "http://") == 0) {
            const size_t slash = target.find('/', 7);
            host = target.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
            if (slash != std::string::npos) path = target.substr(slash);
        }
        // A request in origin form is for the proxy itself (an automatic configuration script
        // it serves): its Host header names it.
        const std::string asHost = hostHeader(head);
        {
            // The lock covers only the record and copies of the settings, so a slow client cannot
            // block the test's own calls. As the line is recorded before anything is sent, a
            // client that has its answer will find its request in requestLines().
            std::lock_guard<std::mutex> lock(mutex);
            requestLines.push_back(line);
            refuse = askForCredentials;
            const auto it = answers.find(lowerCase(host.empty() ? asHost : host));
            if (it != answers.end()) {
                answered = true;
                body = it->second;
            }
        }
        if (refuse) {
            sendAll(client,
                    "HTTP/1.1 407 Proxy Authentication Required\r\n"
                    "Proxy-Authenticate: Basic realm=\"test proxy\"\r\n"
                    "Content-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        if (answered) {
            sendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\nConnection: close\r\n\r\n" + body);
            return;
        }
        // With an empty host there is nowhere to connect to, and tunnels are not offered, so both
        // end here unless a set answer matched above.
        if (method == "CONNECT" || host.empty()) {
            sendAll(client,
                    "HTTP/1.1 501 Not Implemented\r\nContent-Length: 0\r\n"
                    "Connection: close\r\n\r\n");
            return;
        }
        forward(client, method, host, path, head, rest);
    }

    // Sends the request on to `host` in origin form and relays the answer until it ends.
    void forward(Socket client, const std::string& method, const std::string& host,
                 const std::string& path, const std::string& head, const std::string& rest) {
        // "a:81" splits into "a" and "81"; a bare "a" goes to port 80, the default for http.
        const size_t colon = host.find(':');
        const std::string name = host.substr(0, colon);
        const std::string port = colon == std::string::npos ? "80" : host.substr(colon + 1);
        const Socket origin = connectTo(name, port);
        if (origin == kNoSocket) {
            sendAll(client,
                    "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n"
                    "Connection: close\r\n\r\n");
            return;
        }
        limitWaits(origin, kPatienceSeconds);
        std::string request = method + " " + path + " HTTP/1.1\r\n";
        // Skips the client's request line, which was rebuilt above with the path alone. readHead()
        // guarantees that a line end is there to find.
        size_t at = head.find("\r\n") + 2;
        while (at < head.size()) {
            const size_t end = head.find("\r\n", at);
            const std::string field = head.substr(at, end - at);
            at = end + 2;
            const std::string name = lowerCase(field.substr(0, field.find(':')));
            // These fields concern the link between client and proxy, so they are not passed on.
            // The single "Connection: close" added below makes the origin close after its answer,
            // and that close is what ends the relay loop.
            if (name == "connection" || name == "proxy-connection" || name == "keep-alive" ||
                name == "proxy-authorization") {
                continue;
            }
            request += field + "\r\n";
        }
        request += "Connection: close\r\n\r\n" + rest;
        if (sendAll(origin, request)) {
            char buffer[16 * 1024];
            // The answer is passed on unparsed, whatever its framing, until the origin closes or
            // fails or the client stops taking bytes.
            for (;;) {
                const int n = receiveSome(origin, buffer, sizeof buffer);
                if (n <= 0 || !sendAll(client, std::string(buffer, static_cast<size_t>(n)))) break;
            }
        }
        closeSocket(origin);
    }
};

TestProxy::TestProxy() : impl_(std::make_unique<Impl>()) {
    // On failure port() stays 0: the test fails on its first expectation.
    impl_->listener = listenOnLoopback(&impl_->port);
    if (impl_->listener != kNoSocket) impl_->thread = std::thread([this] { impl_->run(); });
}

TestProxy::~TestProxy() {
    impl_->stopping.store(true);
    // The join comes before the listener is closed because run() may still be waiting on that
    // socket. It can take as long as the connection being served at that moment.
    if (impl_->thread.joinable()) impl_->thread.join();
    if (impl_->listener != kNoSocket) closeSocket(impl_->listener);
}

int TestProxy::port() const {
    return impl_->port;
}

std::string TestProxy::url() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port);
}

void TestProxy::askForCredentials(bool ask) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->askForCredentials = ask;
}

void TestProxy::answerFor(const std::string& host, const std::string& body) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Stored in lower case because serve() looks hosts up that way. The port is part of the key,
    // so "a" and "a:80" are different entries; a second call for the same host replaces the body.
    impl_->answers[lowerCase(host)] = body;
}

std::vector<std::string> TestProxy::requestLines() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requestLines;
}

}  // namespace testing_support
