#include "sockets/ipx_layer.h"

#include <atomic>
#include <cstring>

#include "addressing/sockaddr16.h"
#include "frame/alloc.h"
#include "frame/platform.h"
#include "frame/spin_lock.h"
#include "sockets/ipx_header.h"

namespace nvx::ipx {
namespace {

constexpr int kFamilyInet = 2;
constexpr int kTypeDatagram = 2;
constexpr int kProtocolBase = 1000;
constexpr int kMaxUdpPayload = 65507;
constexpr int kStackBuffer = 2048;

struct Entry {
    NVX_SOCKET handle;
    uint8_t packet_type;
};

// Few IPX sockets are open at once (a probe holds one for its duration).
constexpr int kMaxSockets = 256;
Entry g_entries[kMaxSockets];
int g_used = 0;
std::atomic<int> g_open{0};  // lets every other socket skip the table
SpinLock g_table_lock;
std::atomic<bool> g_enabled{false};

bool Find(NVX_SOCKET s, Entry* out) {
    SpinGuard guard(g_table_lock);
    for (int i = 0; i < g_used; ++i) {
        if (g_entries[i].handle == s) {
            *out = g_entries[i];
            return true;
        }
    }
    return false;
}

bool Remember(NVX_SOCKET s, uint8_t packet_type) {
    SpinGuard guard(g_table_lock);
    if (g_used == kMaxSockets) return false;
    g_entries[g_used++] = Entry{s, packet_type};
    g_open.fetch_add(1);
    return true;
}

void Forget(NVX_SOCKET s) {
    SpinGuard guard(g_table_lock);
    for (int i = 0; i < g_used; ++i) {
        if (g_entries[i].handle == s) {
            g_entries[i] = g_entries[--g_used];
            g_open.fetch_sub(1);
            return;
        }
    }
}

void Fail(int code) {
    os::SetLastError(code);
}

// The IPv4 address of an IPX node 00 00 A B C D, in network order.
uint32_t NodeToIpv4(const uint8_t* node) {
    uint32_t a;
    std::memcpy(&a, node + 2, 4);
    return a;
}

void Ipv4ToNode(uint32_t addr_net, uint8_t* node) {
    node[0] = node[1] = 0;
    std::memcpy(node + 2, &addr_net, 4);
}

bool IsIpxAddress(const struct sockaddr* addr, int len) {
    if (!addr || len < 16) return false;
    SockAddr16 a;
    std::memcpy(a.bytes, addr, 16);
    return a.family() == NVX_AF_IPX;
}

int LocalUdpAddress(NVX_SOCKET s, SockAddr16* local) {
    int len = sizeof local->bytes;
    return os::GetSockName(s, local->sa(), &len);
}

// A socket that sends before binding gets a port of the system's choice, as a UDP
// socket would; the header must name it, so bind it first.
int EnsureBound(NVX_SOCKET s, SockAddr16* local) {
    if (LocalUdpAddress(s, local) != 0) return -1;
    if (local->port_net() != 0) return 0;
    SockAddr16 any;
    any.set_family(kFamilyInet);
    if (os::Bind(s, any.sa(), sizeof any.bytes) != 0) return -1;
    return LocalUdpAddress(s, local);
}

// The local IPv4 address that a datagram to dest leaves from, for the header's source
// node of a socket bound to the any-address.
uint32_t SourceAddressFor(const SockAddr16& dest) {
    NVX_SOCKET probe = os::Socket(kFamilyInet, kTypeDatagram, 0);
    if (probe == NVX_INVALID_SOCKET) return 0;
    SockAddr16 local;
    uint32_t result = 0;
    if (os::Connect(probe, dest.sa(), sizeof dest.bytes) == 0 &&
        LocalUdpAddress(probe, &local) == 0)
        result = local.addr_net();
    os::CloseSocket(probe);
    return result;
}

void FillSender(const IpxAddress& src, struct sockaddr* from, int* fromlen) {
    if (!from) return;
    SockAddr16 a;
    a.set_family(NVX_AF_IPX);
    std::memcpy(a.bytes + 2, src.network, 4);
    std::memcpy(a.bytes + 6, src.node, 6);
    std::memcpy(a.bytes + 12, src.socket, 2);
    std::memcpy(from, a.bytes, 16);
    *fromlen = 16;
}

// Scratch space for a datagram and its header: on the stack when small.
class Scratch {
  public:
    explicit Scratch(size_t size) : heap_(size > kStackBuffer ? Allocate(size) : nullptr) {}
    ~Scratch() { Release(heap_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    uint8_t* data() { return heap_ ? static_cast<uint8_t*>(heap_) : stack_; }
    bool ok(size_t size) const { return size <= kStackBuffer || heap_; }

  private:
    void* heap_;
    uint8_t stack_[kStackBuffer];
};

int Deliver(const uint8_t* dgram, int got, bool truncated, const SockAddr16& udp_from, void* buf,
            int len, struct sockaddr* from, int* fromlen) {
    IpxHeader h;
    const bool framed = ReadIpxHeader(dgram, static_cast<size_t>(got), truncated, &h);
    IpxAddress src{};
    int offset = 0;
    if (framed) {
        src = h.source;
        offset = static_cast<int>(kIpxHeaderSize);
    } else {
        Ipv4ToNode(udp_from.addr_net(), src.node);
        std::memcpy(src.socket, udp_from.bytes + 2, 2);
    }
    FillSender(src, from, fromlen);
    const int payload = got - offset;
    const int copied = payload < len ? payload : len;
    if (copied > 0) std::memcpy(buf, dgram + offset, static_cast<size_t>(copied));
    if (truncated || payload > len) {
        Fail(os::Consts().err_msg_size);
        return -1;
    }
    return payload;
}

}  // namespace

void SetEnabled(bool on) {
    g_enabled.store(on);
}
bool Enabled() {
    return g_enabled.load();
}

bool IsIpxSocket(NVX_SOCKET s) {
    if (g_open.load(std::memory_order_relaxed) == 0) return false;
    Entry e;
    return Find(s, &e);
}

NVX_SOCKET Open(int type, int protocol) {
    if (type != kTypeDatagram || protocol < kProtocolBase || protocol > kProtocolBase + 255) {
        Fail(os::Consts().err_af_not_supported);
        return NVX_INVALID_SOCKET;
    }
    NVX_SOCKET s = os::Socket(kFamilyInet, kTypeDatagram, 0);
    if (s == NVX_INVALID_SOCKET) return s;
    if (!Remember(s, static_cast<uint8_t>(protocol - kProtocolBase))) {
        os::CloseSocket(s);
        Fail(os::Consts().err_no_memory);
        return NVX_INVALID_SOCKET;
    }
    return s;
}

int Bind(NVX_SOCKET s, const struct sockaddr* addr, int len) {
    if (!IsIpxAddress(addr, len)) {
        Fail(os::Consts().err_invalid);
        return -1;
    }
    SockAddr16 ipx;
    std::memcpy(ipx.bytes, addr, 16);
    SockAddr16 udp;
    udp.set_family(kFamilyInet);
    udp.set_port_net(ipx.ipx_socket_net());
    udp.set_addr_net(NodeToIpv4(ipx.ipx_node()));
    return os::Bind(s, udp.sa(), sizeof udp.bytes);
}

int SendTo(NVX_SOCKET s, const void* data, int len, int flags, const struct sockaddr* to,
           int tolen) {
    Entry e;
    if (!Find(s, &e) || !IsIpxAddress(to, tolen) || len < 0 || (len > 0 && !data) ||
        len > kMaxUdpPayload - static_cast<int>(kIpxHeaderSize)) {
        Fail(len > 0 && data ? os::Consts().err_msg_size : os::Consts().err_invalid);
        return -1;
    }
    SockAddr16 dest_ipx;
    std::memcpy(dest_ipx.bytes, to, 16);
    SockAddr16 dest;
    dest.set_family(kFamilyInet);
    dest.set_port_net(dest_ipx.ipx_socket_net());
    dest.set_addr_net(NodeToIpv4(dest_ipx.ipx_node()));

    SockAddr16 local;
    if (EnsureBound(s, &local) != 0) return -1;
    IpxHeader h{};
    h.length = static_cast<uint16_t>(len + static_cast<int>(kIpxHeaderSize));
    h.packet_type = e.packet_type;
    std::memcpy(h.destination.network, dest_ipx.bytes + 2, 4);
    std::memcpy(h.destination.node, dest_ipx.bytes + 6, 6);
    std::memcpy(h.destination.socket, dest_ipx.bytes + 12, 2);
    const uint32_t src = local.addr_net() ? local.addr_net() : SourceAddressFor(dest);
    Ipv4ToNode(src, h.source.node);
    std::memcpy(h.source.socket, local.bytes + 2, 2);

    const size_t total = static_cast<size_t>(len) + kIpxHeaderSize;
    Scratch scratch(total);
    if (!scratch.ok(total)) {
        Fail(os::Consts().err_no_memory);
        return -1;
    }
    WriteIpxHeader(scratch.data(), h);
    if (len > 0) std::memcpy(scratch.data() + kIpxHeaderSize, data, static_cast<size_t>(len));
    const int sent =
        os::SendTo(s, scratch.data(), static_cast<int>(total), flags, dest.sa(), sizeof dest.bytes);
    return sent < 0 ? -1 : sent - static_cast<int>(kIpxHeaderSize);
}

int RecvFrom(NVX_SOCKET s, void* buf, int len, int flags, struct sockaddr* from, int* fromlen) {
    if (len < 0 || (len > 0 && !buf) || (from && (!fromlen || *fromlen < 16))) {
        Fail(os::Consts().err_invalid);
        return -1;
    }
    const size_t room = static_cast<size_t>(len) + kIpxHeaderSize;
    Scratch scratch(room);
    if (!scratch.ok(room)) {
        Fail(os::Consts().err_no_memory);
        return -1;
    }
    SockAddr16 udp_from;
    int udp_len = sizeof udp_from.bytes;
    int got =
        os::RecvFrom(s, scratch.data(), static_cast<int>(room), flags, udp_from.sa(), &udp_len);
    bool truncated = false;
    if (got < 0) {
        if (os::LastError() != os::Consts().err_msg_size) return -1;
        truncated = true;
        got = static_cast<int>(room);
    }
    return Deliver(scratch.data(), got, truncated, udp_from, buf, len, from, fromlen);
}

int GetSockName(NVX_SOCKET s, struct sockaddr* addr, int* len) {
    if (!addr || !len || *len < 16) {
        Fail(os::Consts().err_invalid);
        return -1;
    }
    SockAddr16 local;
    if (LocalUdpAddress(s, &local) != 0) return -1;
    IpxAddress a{};
    Ipv4ToNode(local.addr_net(), a.node);
    std::memcpy(a.socket, local.bytes + 2, 2);
    FillSender(a, addr, len);
    return 0;
}

int Close(NVX_SOCKET s) {
    Forget(s);
    return os::CloseSocket(s);
}

}  // namespace nvx::ipx
