/*
 * Builds loopback sockets, connected pairs and free port numbers through the os layer. Socket owns
 * each handle, so an early return on failure closes whatever was opened so far. The pair makers
 * fill their output only once every step has worked, and the wait helpers reduce a select call to
 * a yes or no.
 */
#include "support/net.h"

#include <atomic>
#include <random>
#include <utility>

#include "frame/platform.h"

namespace nvx::test {
namespace {

SockAddr16 Ipv4(const uint8_t (&a)[4], uint16_t port) {
    SockAddr16 addr;
    addr.set_family(kInet);
    // The port is stored high byte first, as the network expects: 12000 is 0x2EE0, so the bytes
    // are 0x2E and 0xE0.
    addr.bytes[2] = static_cast<uint8_t>(port >> 8);
    addr.bytes[3] = static_cast<uint8_t>(port & 0xFF);
    for (int i = 0; i < 4; ++i) addr.bytes[4 + i] = a[i];
    return addr;
}

// Ports a test may pick: above the well-known and much-used low registered ports
// (1110, 2049, ...), below every system's dynamic range.
constexpr uint32_t kPickedLow = 12000;
constexpr uint32_t kDynamicStart = 32768;

bool FreeOnAnyAddress(int type, uint16_t port) {
    // The probe socket closes on return, which leaves the port for the caller to bind.
    Socket s(os::Socket(kInet, type, 0));
    const SockAddr16 addr = AnyAddr(port);
    return s.valid() && os::Bind(s.get(), addr.sa(), sizeof addr.bytes) == 0;
}

}  // namespace

SockAddr16 LoopbackAddr(uint16_t port) {
    return Ipv4({127, 0, 0, 1}, port);
}
SockAddr16 AnyAddr(uint16_t port) {
    return Ipv4({0, 0, 0, 0}, port);
}

uint16_t PortOf(NVX_SOCKET s) {
    SockAddr16 addr;
    int len = sizeof addr.bytes;
    if (os::GetSockName(s, addr.sa(), &len) != 0) return 0;
    return static_cast<uint16_t>((addr.bytes[2] << 8) | addr.bytes[3]);
}

Socket& Socket::operator=(Socket&& other) noexcept {
    // Release empties the other object before the old handle here is closed, so the moved handle
    // has one owner.
    if (this != &other) Reset(other.Release());
    return *this;
}

NVX_SOCKET Socket::Release() {
    const NVX_SOCKET s = s_;
    s_ = NVX_INVALID_SOCKET;
    return s;
}

// Passing the handle already held would close it and then keep it, so s must be a different one.
void Socket::Reset(NVX_SOCKET s) {
    if (valid()) os::CloseSocket(s_);
    s_ = s;
}

Socket BoundSocket(int type, uint16_t port) {
    Socket s(os::Socket(kInet, type, 0));
    if (!s.valid()) return s;
    const SockAddr16 addr = LoopbackAddr(port);
    // A failed bind yields an invalid Socket, so callers need to check only valid().
    if (os::Bind(s.get(), addr.sa(), sizeof addr.bytes) != 0) s.Reset();
    return s;
}

Socket TcpListener(uint16_t port) {
    Socket s = BoundSocket(kStream, port);
    if (s.valid() && os::Listen(s.get(), 16) != 0) s.Reset();
    return s;
}

uint16_t FreePortPair(int type, uint16_t offset) {
    // Keeps the unsigned span below from reaching zero or wrapping: offsets from 20768 up leave no
    // room.
    if (kPickedLow + offset >= kDynamicStart) return 0;
    // Tests running at the same time start from different places.
    static std::atomic<uint32_t> calls{0};
    std::mt19937 pick(std::random_device{}() ^ calls.fetch_add(1));
    // With offset 10000 the span is 10768, so ports run from 12000 to 22767 and their partners end
    // at 32767.
    const uint32_t span = kDynamicStart - offset - kPickedLow;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto port = static_cast<uint16_t>(kPickedLow + pick() % span);
        // The partner is probed only for a nonzero offset, and both must be free in the same
        // attempt.
        if (FreeOnAnyAddress(type, port) &&
            (offset == 0 || FreeOnAnyAddress(type, static_cast<uint16_t>(port + offset)))) {
            return port;
        }
    }
    return 0;
}

uint16_t FreePort(int type) {
    return FreePortPair(type, 0);
}

bool MakeTcpPair(TcpPair* out) {
    Socket listener = TcpListener();
    if (!listener.valid()) return false;
    Socket client(os::Socket(kInet, kStream, 0));
    const SockAddr16 to = LoopbackAddr(PortOf(listener.get()));
    // Connecting before accepting works on one thread because the kernel completes the handshake
    // in the listener's queue.
    if (!client.valid() || os::Connect(client.get(), to.sa(), sizeof to.bytes) != 0) return false;
    Socket server(os::Accept(listener.get(), nullptr, nullptr));
    if (!server.valid()) return false;
    out->client = std::move(client);
    out->server = std::move(server);
    return true;
}

bool MakeUdpPair(UdpPair* out) {
    Socket a = BoundSocket(kDatagram);
    Socket b = BoundSocket(kDatagram);
    if (!a.valid() || !b.valid()) return false;
    // The ports are read before the moves below, which leave a and b without a handle.
    out->a_addr = LoopbackAddr(PortOf(a.get()));
    out->b_addr = LoopbackAddr(PortOf(b.get()));
    out->a = std::move(a);
    out->b = std::move(b);
    return true;
}

bool DeliverDatagram(NVX_SOCKET from, const SockAddr16& to, NVX_SOCKET receiver) {
    // An older datagram would also make the receiver readable, so its queue should be empty
    // beforehand.
    return os::SendTo(from, "d", 1, 0, to.sa(), sizeof to.bytes) == 1 &&
           WaitReadable(receiver, 2000);
}

std::unique_ptr<TimedThread> SendDatagramLater(const SockAddr16& to, int delay_ms) {
    // The address is captured by value because the thread outlives this call.
    return std::make_unique<TimedThread>([to, delay_ms] {
        Socket s = BoundSocket(kDatagram);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        os::SendTo(s.get(), "l", 1, 0, to.sa(), sizeof to.bytes);
    });
}

NVX_fd_set SetOf(std::initializer_list<NVX_SOCKET> sockets) {
    NVX_fd_set set{};
    for (NVX_SOCKET s : sockets) {
        // Sockets beyond NVX_FD_SETSIZE are left out, and duplicates are kept.
        if (set.fd_count < NVX_FD_SETSIZE) set.fd_array[set.fd_count++] = s;
    }
    return set;
}

bool WaitReadable(NVX_SOCKET s, int64_t timeout_ms) {
    NVX_fd_set rd = SetOf({s});
    // Any result other than 1 gives false, so a timeout and a failed select look the same.
    return os::SelectMs(&rd, nullptr, nullptr, timeout_ms) == 1;
}

bool WaitExceptional(NVX_SOCKET s, int64_t timeout_ms) {
    NVX_fd_set ex = SetOf({s});
    return os::SelectMs(nullptr, nullptr, &ex, timeout_ms) == 1;
}

}  // namespace nvx::test
