// Loopback peers for tests, built on the platform contract so that the same helpers
// serve every platform. Traffic stays on 127.0.0.1; ports are picked at run time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "frame/sockaddr16.h"
#include "nvx.h"
#include "support/timing.h"

namespace nvx::test {

constexpr int kStream = 1;    // SOCK_STREAM, the same number on every platform
constexpr int kDatagram = 2;  // SOCK_DGRAM
constexpr int kInet = 2;      // AF_INET

// 127.0.0.1 at a port given in host order.
SockAddr16 LoopbackAddr(uint16_t port);
// 0.0.0.0 at a port given in host order.
SockAddr16 AnyAddr(uint16_t port);
// The local port of a bound socket in host order; 0 on failure.
uint16_t PortOf(NVX_SOCKET s);

// Owns a socket and closes it at scope end.
class Socket {
  public:
    Socket() = default;
    explicit Socket(NVX_SOCKET s) : s_(s) {}
    Socket(Socket&& other) noexcept : s_(other.Release()) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { Reset(); }

    NVX_SOCKET get() const { return s_; }
    bool valid() const { return s_ != NVX_INVALID_SOCKET; }
    // Gives up ownership without closing.
    NVX_SOCKET Release();
    // Closes the socket held (if any) and holds s instead.
    void Reset(NVX_SOCKET s = NVX_INVALID_SOCKET);

  private:
    NVX_SOCKET s_ = NVX_INVALID_SOCKET;
};

// An IPv4 socket of the type, bound to 127.0.0.1 at port (0: any free port).
Socket BoundSocket(int type, uint16_t port = 0);
// A TCP socket listening on 127.0.0.1 (port 0: any free port).
Socket TcpListener(uint16_t port = 0);
// A port that no socket of the type holds on any address at the moment of the call,
// for a test that lets go of the port and takes it again, or connects to it expecting
// nobody there. It comes from below the range the system hands out for a bind to port
// 0 (which starts at 32768 on Linux and 49152 on Windows), so that no other test's
// socket is given it meanwhile. 0 when none is found.
uint16_t FreePort(int type);
// The same for a port p whose partner p + offset is free too (p + offset stays below
// that range as well); for the shared port and its control port, offset is 10000.
uint16_t FreePortPair(int type, uint16_t offset);

// Two TCP sockets connected to each other over loopback.
struct TcpPair {
    Socket client;
    Socket server;
};
bool MakeTcpPair(TcpPair* out);

// Two UDP sockets bound to loopback, each knowing the other's address.
struct UdpPair {
    Socket a;
    Socket b;
    SockAddr16 a_addr;
    SockAddr16 b_addr;
};
bool MakeUdpPair(UdpPair* out);

// Sends one byte from `from` to `to` and waits (at most 2 s) until `receiver` has it.
bool DeliverDatagram(NVX_SOCKET from, const SockAddr16& to, NVX_SOCKET receiver);
// Sends one byte to `to` from a socket of its own after delay_ms, on its own thread;
// the thread ends by itself and is joined when the result is destroyed.
std::unique_ptr<TimedThread> SendDatagramLater(const SockAddr16& to, int delay_ms);

// A descriptor set holding the sockets in order.
NVX_fd_set SetOf(std::initializer_list<NVX_SOCKET> sockets);
// Waits at most timeout_ms for s to become readable (a Select on its own).
bool WaitReadable(NVX_SOCKET s, int64_t timeout_ms);
// Waits at most timeout_ms for s to have an exceptional condition (urgent data, a
// failed connection attempt).
bool WaitExceptional(NVX_SOCKET s, int64_t timeout_ms);

}  // namespace nvx::test
