#include "tests/support/test_proxy.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <thread>

namespace testing_support {

namespace {

#ifdef _WIN32
using Socket = SOCKET;
const Socket kNoSocket = INVALID_SOCKET;
void closeSocket(Socket socket) {
    closesocket(socket);
}
#else
using Socket = int;
const Socket kNoSocket = -1;
void closeSocket(Socket socket) {
    close(socket);
}
#endif

// The most of a request head the proxy reads.
constexpr size_t kMaxHead = 64 * 1024;

// Gives up on a peer that sends or takes nothing for this long.
void limitWaits(Socket socket) {
#ifdef _WIN32
    const DWORD milliseconds = 5000;
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&milliseconds),
               sizeof milliseconds);
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&milliseconds),
               sizeof milliseconds);
#else
    timeval wait{5, 0};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
#endif
}

bool sendAll(Socket socket, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = send(socket, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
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
        const size_t end = bytes.find("\r\n\r\n");
        if (end != std::string::npos) {
            *head = bytes.substr(0, end + 2);
            *rest = bytes.substr(end + 4);
            return true;
        }
        const int n = recv(socket, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return false;
}

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The value of the head's Host field, "" when it has none.
std::string hostHeader(const std::string& head) {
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

Socket connectTo(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) return kNoSocket;
    Socket socket = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    if (socket != kNoSocket &&
        connect(socket, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0) {
        closeSocket(socket);
        socket = kNoSocket;
    }
    freeaddrinfo(found);
    return socket;
}

}  // namespace

struct TestProxy::Impl {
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
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(listener, &readable);
            timeval wait{0, 50 * 1000};
            if (select(static_cast<int>(listener + 1), &readable, nullptr, nullptr, &wait) <= 0) {
                continue;
            }
            const Socket client = accept(listener, nullptr, nullptr);
            if (client == kNoSocket) continue;
            limitWaits(client);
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
        limitWaits(origin);
        std::string request = method + " " + path + " HTTP/1.1\r\n";
        size_t at = head.find("\r\n") + 2;
        while (at < head.size()) {
            const size_t end = head.find("\r\n", at);
            const std::string field = head.substr(at, end - at);
            at = end + 2;
            const std::string name = lowerCase(field.substr(0, field.find(':')));
            if (name == "connection" || name == "proxy-connection" || name == "keep-alive" ||
                name == "proxy-authorization") {
                continue;
            }
            request += field + "\r\n";
        }
        request += "Connection: close\r\n\r\n" + rest;
        if (sendAll(origin, request)) {
            char buffer[16 * 1024];
            for (;;) {
                const int n = recv(origin, buffer, sizeof buffer, 0);
                if (n <= 0 || !sendAll(client, std::string(buffer, static_cast<size_t>(n)))) break;
            }
        }
        closeSocket(origin);
    }
};

TestProxy::TestProxy() : impl_(std::make_unique<Impl>()) {
#ifdef _WIN32
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
#endif
    impl_->listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (impl_->listener == kNoSocket ||
        bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(impl_->listener, 16) != 0 ||
        getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return;  // port() stays 0: the test fails on its first expectation
    }
    impl_->port = ntohs(address.sin_port);
    impl_->thread = std::thread([this] { impl_->run(); });
}

TestProxy::~TestProxy() {
    impl_->stopping.store(true);
    if (impl_->thread.joinable()) impl_->thread.join();
    if (impl_->listener != kNoSocket) closeSocket(impl_->listener);
#ifdef _WIN32
    WSACleanup();
#endif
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
    impl_->answers[lowerCase(host)] = body;
}

std::vector<std::string> TestProxy::requestLines() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requestLines;
}

}  // namespace testing_support
