/*
 * Gives the tests loopback TCP sockets over the BSD calls, with failures folded into return
 * values. A server gets its listener from listenOnLoopback(), can bound its wait with
 * waitReadable() before acceptConnection(), and then moves bytes with sendSome() and
 * receiveSome(). No state is kept between calls: the caller owns each descriptor it is given and
 * must end it once, with closeSocket() or resetConnection().
 */
#include "tests/support/test_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace testing_support {

SocketLibrary::SocketLibrary() = default;
SocketLibrary::~SocketLibrary() = default;

Socket listenOnLoopback(int* port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0) return kNoSocket;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // Port 0 lets bind() pick a free port, so getsockname() has to come after it to read the real
    // number back into `address`.
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(listener);
        return kNoSocket;
    }
    *port = ntohs(address.sin_port);
    return listener;
}

bool waitReadable(Socket socket, int milliseconds) {
    pollfd waiting{static_cast<int>(socket), POLLIN, 0};
    // An error or a hang-up also counts as ready, so the call that follows may still fail.
    return poll(&waiting, 1, milliseconds) > 0;
}

Socket acceptConnection(Socket listener) {
    const int connection = accept(static_cast<int>(listener), nullptr, nullptr);
    return connection < 0 ? kNoSocket : connection;
}

Socket connectTo(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) return kNoSocket;
    int connection = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    // A failed connect is closed and marked -1 rather than returned at once, so the address list
    // is freed on both paths.
    if (connection >= 0 && connect(connection, found->ai_addr, found->ai_addrlen) != 0) {
        close(connection);
        connection = -1;
    }
    freeaddrinfo(found);
    return connection < 0 ? kNoSocket : connection;
}

void limitWaits(Socket socket, int seconds) {
    timeval wait{seconds, 0};
    setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
}

// MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE could
// end the whole test process.
int sendSome(Socket socket, const char* bytes, size_t size) {
    return static_cast<int>(send(static_cast<int>(socket), bytes, size, MSG_NOSIGNAL));
}

int receiveSome(Socket socket, char* buffer, size_t size) {
    return static_cast<int>(recv(static_cast<int>(socket), buffer, size, 0));
}

void closeSocket(Socket socket) {
    close(static_cast<int>(socket));
}

void resetConnection(Socket socket) {
    // A zero linger turns the close into a reset.
    linger reset{1, 0};
    setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(static_cast<int>(socket));
}

}  // namespace testing_support
