#include "ipxudp/ipx_layer.h"

#include <atomic>
#include <cstring>

#include "frame/alloc.h"
#include "frame/platform.h"
#include "frame/sockaddr16.h"
#include "frame/socket_numbers.h"
#include "ipxudp/ipx_address.h"
#include "ipxudp/ipx_header.h"

namespace nvx::ipx {
namespace {

constexpr int kProtocolBase = 1000;
constexpr int kHeader = static_cast<int>(kIpxHeaderSize);
constexpr int kMaxUdpPayload = 65507;
constexpr int kAddrSize = static_cast<int>(sizeof(SockAddr16));
constexpr size_t kStackBuffer = 2048;
// Forged datagrams one receive throws away before it gives up for now, so that a
// flood of them cannot hold the caller.
constexpr int kForgeriesPerReceive = 256;

std::atomic<bool> g_enabled{false};

int Fail(int code) {
    os::SetLastError(code);
    return -1;
}

// The caller's family 6 address, checked the way the platform checks addresses.
int ReadIpxAddress(const struct sockaddr* addr, int len, SockAddr16* out) {
    if (!addr || len < kAddrSize) return Fail(os::Consts().err_fault);
    std::memcpy(out->bytes, addr, sizeof out->bytes);
    if (out->family() != NVX_AF_IPX) return Fail(os::Consts().err_af_not_supported);
    return 0;
}

int LocalUdpAddress(NVX_SOCKET s, SockAddr16* local) {
    int len = kAddrSize;
    return os::GetSockName(s, local->sa(), &len);
}

// The header names the sender's port, so a socket that sends before it is bound gets
// a port of the system's choice first, as a UDP socket would on its first send.
int EnsureBound(NVX_SOCKET s, SockAddr16* local) {
    if (LocalUdpAddress(s, local) == 0 && local->port_net() != 0) return 0;
    SockAddr16 any;
    any.set_family(kFamilyIpv4);
    if (os::Bind(s, any.sa(), kAddrSize) != 0) return -1;
    return LocalUdpAddress(s, local);
}

// The local IPv4 address a datagram to dest leaves from, for the header's source
// node of a socket bound to the any-address (0 when the host has no route).
uint32_t SourceAddressFor(const SockAddr16& dest) {
    NVX_SOCKET probe = os::Socket(kFamilyIpv4, kTypeDatagram, 0);
    if (probe == NVX_INVALID_SOCKET) return 0;
    const int saved = os::LastError();
    SockAddr16 local;
    uint32_t result = 0;
    if (os::Connect(probe, dest.sa(), kAddrSize) == 0 && LocalUdpAddress(probe, &local) == 0)
        result = local.addr_net();
    os::CloseSocket(probe);
    os::SetLastError(saved);
    return result;
}

void FillAddress(const IpxAddress& a, struct sockaddr* out, int* outlen) {
    const SockAddr16 s = ToSockAddr(a);
    std::memcpy(out, s.bytes, sizeof s.bytes);
    *outlen = kAddrSize;
}

// Room for a datagram and its header: on the stack when small.
class Scratch {
  public:
    explicit Scratch(size_t size)
        : size_(size), heap_(size > kStackBuffer ? Allocate(size) : nullptr) {}
    ~Scratch() { Release(heap_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    bool ok() const { return size_ <= kStackBuffer || heap_; }
    uint8_t* data() { return heap_ ? static_cast<uint8_t*>(heap_) : stack_; }

  private:
    size_t size_;
    void* heap_;
    uint8_t stack_[kStackBuffer];
};

IpxHeader HeaderFor(uint8_t packet_type, int len, const SockAddr16& to_ipx,
                    const SockAddr16& to_udp, const SockAddr16& local) {
    IpxHeader h{};
    h.length = static_cast<uint16_t>(len + kHeader);
    h.packet_type = packet_type;
    h.destination = FromSockAddr(to_ipx);
    h.source = FromUdp(local);
    if (local.addr_net() == 0) Ipv4ToNode(SourceAddressFor(to_udp), h.source.node);
    return h;
}

// Strips the header of a received datagram (got bytes in dgram, cut: longer than
// that) and hands the payload and its sender to the caller.
int Deliver(const uint8_t* dgram, int got, bool cut, const SockAddr16& udp_from, void* buf, int len,
            struct sockaddr* from, int* fromlen) {
    IpxHeader h;
    const bool framed = ReadIpxHeader(dgram, static_cast<size_t>(got), cut, &h);
    const int offset = framed ? kHeader : 0;
    if (from) FillAddress(framed ? h.source : FromUdp(udp_from), from, fromlen);
    const int payload = got - offset;
    const int copied = payload < len ? payload : len;
    if (copied > 0) std::memcpy(buf, dgram + offset, static_cast<size_t>(copied));
    if (cut || payload > len) return Fail(os::Consts().err_msg_size);
    return payload;
}

// A header naming another node than the UDP sender's own (00 00 and its IPv4 address)
// is a forgery: believing it would let anyone who can reach the port speak for any
// device. A datagram without a header is taken as its UDP sender's and stays.
bool Forged(const uint8_t* dgram, int got, bool cut, const SockAddr16& udp_from) {
    IpxHeader h;
    if (!ReadIpxHeader(dgram, static_cast<size_t>(got), cut, &h)) return false;
    uint8_t sender[6];
    Ipv4ToNode(udp_from.addr_net(), sender);
    return std::memcmp(h.source.node, sender, sizeof sender) != 0;
}

bool QueuedNow(NVX_SOCKET s) {
    NVX_fd_set rd;
    NVX_FD_ZERO(&rd);
    NVX_FD_SET(s, &rd);
    return os::SelectMs(&rd, nullptr, nullptr, 0) > 0;
}

}  // namespace

void SetEnabled(bool on) {
    g_enabled.store(on);
}

bool Enabled() {
    return g_enabled.load();
}

NVX_SOCKET Open(int type, int protocol) {
    if (type != kTypeDatagram || protocol < kProtocolBase || protocol > kProtocolBase + 255) {
        Fail(os::Consts().err_af_not_supported);
        return NVX_INVALID_SOCKET;
    }
    const NVX_SOCKET s = os::Socket(kFamilyIpv4, kTypeDatagram, 0);
    if (s == NVX_INVALID_SOCKET) return s;
    if (!Remember(s, static_cast<uint8_t>(protocol - kProtocolBase))) {
        os::CloseSocket(s);
        Fail(os::Consts().err_no_memory);
        return NVX_INVALID_SOCKET;
    }
    return s;
}

int Bind(NVX_SOCKET s, const struct sockaddr* addr, int len) {
    SockAddr16 ipx, udp;
    if (ReadIpxAddress(addr, len, &ipx) != 0) return -1;
    if (!ToUdp(ipx, &udp)) return Fail(os::Consts().err_addr_not_avail);
    return os::Bind(s, udp.sa(), kAddrSize);
}

int SendTo(NVX_SOCKET s, const void* data, int len, int flags, const struct sockaddr* to,
           int tolen) {
    uint8_t packet_type = 0;
    if (!PacketTypeOf(s, &packet_type)) return Fail(os::Consts().err_bad_socket);
    if (len < 0) return Fail(os::Consts().err_invalid);
    if (len > 0 && !data) return Fail(os::Consts().err_fault);
    if (len > kMaxUdpPayload - kHeader) return Fail(os::Consts().err_msg_size);
    SockAddr16 to_ipx, to_udp, local;
    if (ReadIpxAddress(to, tolen, &to_ipx) != 0) return -1;
    if (!ToUdp(to_ipx, &to_udp)) return Fail(os::Consts().err_addr_not_avail);
    if (EnsureBound(s, &local) != 0) return -1;

    const size_t total = static_cast<size_t>(len + kHeader);
    Scratch scratch(total);
    if (!scratch.ok()) return Fail(os::Consts().err_no_memory);
    WriteIpxHeader(scratch.data(), HeaderFor(packet_type, len, to_ipx, to_udp, local));
    if (len > 0) std::memcpy(scratch.data() + kHeader, data, static_cast<size_t>(len));
    const int sent =
        os::SendTo(s, scratch.data(), static_cast<int>(total), flags, to_udp.sa(), kAddrSize);
    return sent < kHeader ? (sent < 0 ? -1 : 0) : sent - kHeader;
}

int RecvFrom(NVX_SOCKET s, void* buf, int len, int flags, struct sockaddr* from, int* fromlen) {
    if (len < 0) return Fail(os::Consts().err_invalid);
    if ((len > 0 && !buf) || (from && (!fromlen || *fromlen < kAddrSize)))
        return Fail(os::Consts().err_fault);
    // No UDP datagram is longer than this, so a larger buffer is never filled.
    const int wanted = len < kMaxUdpPayload ? len : kMaxUdpPayload;
    const size_t room = static_cast<size_t>(wanted + kHeader);
    Scratch scratch(room);
    if (!scratch.ok()) return Fail(os::Consts().err_no_memory);
    const int peek = os::Consts().msg_peek;
    for (int dropped = 0;; ++dropped) {
        SockAddr16 udp_from;
        int udp_len = kAddrSize;
        int got =
            os::RecvFrom(s, scratch.data(), static_cast<int>(room), flags, udp_from.sa(), &udp_len);
        const bool cut = got < 0;
        if (cut && os::LastError() != os::Consts().err_msg_size) return -1;
        if (cut) got = static_cast<int>(room);
        if (!Forged(scratch.data(), got, cut, udp_from)) {
            return Deliver(scratch.data(), got, cut, udp_from, buf, len, from, fromlen);
        }
        // Dropped: a peek must take it off the queue, or it would be seen again.
        if (flags & peek) {
            int ignored = kAddrSize;
            (void)os::RecvFrom(s, scratch.data(), static_cast<int>(room), flags & ~peek,
                               udp_from.sa(), &ignored);
        }
        // Nothing else waiting: as a receive that would block, whatever the socket's
        // mode, so that a caller who waited for readability is not held past its wait.
        if (dropped + 1 >= kForgeriesPerReceive || !QueuedNow(s)) {
            return Fail(os::Consts().err_would_block);
        }
    }
}

int GetSockName(NVX_SOCKET s, struct sockaddr* addr, int* len) {
    if (!addr || !len || *len < kAddrSize) return Fail(os::Consts().err_fault);
    SockAddr16 local;
    if (LocalUdpAddress(s, &local) != 0) return -1;
    FillAddress(FromUdp(local), addr, len);
    return 0;
}

int Close(NVX_SOCKET s) {
    Forget(s);
    return os::CloseSocket(s);
}

}  // namespace nvx::ipx
