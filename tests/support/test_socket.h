// Plain TCP sockets on 127.0.0.1 for the tests' own small servers (the refusing listener, the
// proxy), so that each of them is one source for the Linux and the Windows suites: the BSD form
// is test_socket_posix.cpp, the Winsock form test_socket_win.cpp. Failures are values: kNoSocket,
// false or a count <= 0. Any thread.
//
//   SocketLibrary library;                  // first member: outlives every socket
//   int port = 0;
//   Socket listener = listenOnLoopback(&port);
//   if (waitReadable(listener, 50)) { Socket peer = acceptConnection(listener); ... }
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testing_support {

// A POSIX descriptor or a Winsock SOCKET.
using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// Keeps the socket library started while it lives (Winsock needs it; nothing on POSIX).
class SocketLibrary {
  public:
    SocketLibrary();
    ~SocketLibrary();
    SocketLibrary(const SocketLibrary&) = delete;
    SocketLibrary& operator=(const SocketLibrary&) = delete;

  private:
    bool started_ = false;
};

// A socket listening on 127.0.0.1 at a port the system picks, written to *port; kNoSocket on
// failure (and *port left alone).
Socket listenOnLoopback(int* port);
// True when `socket` has a connection or bytes waiting within `milliseconds`.
bool waitReadable(Socket socket, int milliseconds);
// The next connection of `listener`; kNoSocket on failure.
Socket acceptConnection(Socket listener);
// A connection to `host`:`port` over IPv4; kNoSocket on failure.
Socket connectTo(const std::string& host, const std::string& port);
// Sends and receives on `socket` give up once the peer sends or takes nothing for `seconds`.
void limitWaits(Socket socket, int seconds);
// Bytes sent, <= 0 on failure.
int sendSome(Socket socket, const char* bytes, size_t size);
// Bytes received, 0 at the peer's end, < 0 on failure.
int receiveSome(Socket socket, char* buffer, size_t size);
// Closes `socket`.
void closeSocket(Socket socket);
// Closes a connection with a reset instead of an orderly end: the peer sees it refused mid-way.
void resetConnection(Socket socket);

}  // namespace testing_support
