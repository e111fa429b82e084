// The Winsock form of the tests' sockets.
#include "tests/support/test_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace testing_support {

namespace {

// Socket is signed and SOCKET unsigned, both as wide as a pointer, so the cast keeps the bits:
// kNoSocket (-1) becomes INVALID_SOCKET.
SOCKET handle(Socket socket) {
    return static_cast<SOCKET>(socket);
}

}  // namespace

SocketLibrary::SocketLibrary() {
    WSADATA data;
    // Asks for Winsock 2.2. A failure is only remembered here; it shows later, when the socket
    // calls themselves fail.
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

SocketLibrary::~SocketLibrary() {
    // Each successful WSAStartup() needs one WSACleanup(), and a failed one needs none.
    if (started_) WSACleanup();
}

Socket listenOnLoopback(int* port) {
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) return kNoSocket;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int length = sizeof address;
    // The port is known only once bind() has replaced the 0 with a free one, hence getsockname()
    // last.
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closesocket(listener);
        return kNoSocket;
    }
    *port = ntohs(address.sin_port);
    return static_cast<Socket>(listener);
}

bool waitReadable(Socket socket, int milliseconds) {
    WSAPOLLFD waiting{handle(socket), POLLRDNORM, 0};
    // A timeout gives 0 and a failure gives SOCKET_ERROR, which is negative, so both read as not
    // ready.
    return WSAPoll(&waiting, 1, milliseconds) > 0;
}

Socket acceptConnection(Socket listener) {
    const SOCKET connection = accept(handle(listener), nullptr, nullptr);
    return connection == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(connection);
}

Socket connectTo(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) return kNoSocket;
    SOCKET connection = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    // On failure the socket is closed here but the function goes on, so that freeaddrinfo() still
    // runs.
    if (connection != INVALID_SOCKET &&
        connect(connection, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0) {
        closesocket(connection);
        connection = INVALID_SOCKET;
    }
    freeaddrinfo(found);
    return connection == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(connection);
}

void limitWaits(Socket socket, int seconds) {
    // Winsock takes these timeouts as a DWORD of milliseconds where POSIX takes a timeval: 5
    // seconds is passed as 5000. Zero means no limit.
    const DWORD milliseconds = static_cast<DWORD>(seconds) * 1000;
    setsockopt(handle(socket), SOL_SOCKET, SO_RCVTIMEO,
               reinterpret_cast<const char*>(&milliseconds), sizeof milliseconds);
    setsockopt(handle(socket), SOL_SOCKET, SO_SNDTIMEO,
               reinterpret_cast<const char*>(&milliseconds), sizeof milliseconds);
}

// May send less than `size`, so a caller with more to send continues from the returned count.
// Winsock raises no signal for a lost peer, so no flag is needed.
int sendSome(Socket socket, const char* bytes, size_t size) {
    return send(handle(socket), bytes, static_cast<int>(size), 0);
}

int receiveSome(Socket socket, char* buffer, size_t size) {
    return recv(handle(socket), buffer, static_cast<int>(size), 0);
}

void closeSocket(Socket socket) {
    closesocket(handle(socket));
}

void resetConnection(Socket socket) {
    // A zero linger turns the close into a reset.
    linger reset{1, 0};
    // The option must be set before the close, which is what reads it.
    setsockopt(handle(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset),
               sizeof reset);
    closesocket(handle(socket));
}

}  // namespace testing_support
