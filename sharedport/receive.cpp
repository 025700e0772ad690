// Receiving through the shared port: a relayed datagram loses its header and reports
// its true sender; a direct datagram arrives as it was sent.
#include <cstring>

// nvx.h first: it declares struct sockaddr at global scope.
#include "nvx.h"

#include "frame/platform.h"
#include "frame/sockaddr16.h"
#include "sharedport/binding.h"
#include "sharedport/messages.h"
#include "sharedport/port_holders.h"

namespace {

constexpr int kAddrLen = static_cast<int>(sizeof(nvx::SockAddr16));

// Room for the longest address a socket may report (an IPv6 one, 28 bytes).
struct RoomyAddr {
    nvx::SockAddr16 addr;
    uint8_t more[16];
};

// Offsets of the IPv4 port and address in a socket address.
constexpr size_t kPortOffset = 2;
constexpr size_t kAddrOffset = 4;

uint32_t SourceAddr(const struct sockaddr* from) {
    nvx::SockAddr16 addr;
    std::memcpy(addr.bytes, from, sizeof addr.bytes);
    return addr.addr_net();
}

// A relay header counts only from the socket of whoever holds the shared port: any
// other local sender could name any device as the sender. The answer is kept until
// the relay thread's next check.
bool FromTheOwner(const SharedPortBinding* b, uint16_t source_port_net) {
    const uint32_t trusted = nvx::kTrustedRelay | source_port_net;
    if (b->relay_source.load(std::memory_order_relaxed) == trusted) return true;
    // A host that names no holders cannot tell the owner's socket from another's:
    // there every loopback relay header counts, as the wire rule alone says.
    if (!nvx::os::NamesUdpPortHolders()) return true;
    if (!nvx::SameHolder(b->shared_port, source_port_net)) return false;
    b->relay_source.store(trusted, std::memory_order_relaxed);
    return true;
}

uint16_t SourcePort(const struct sockaddr* from) {
    nvx::SockAddr16 addr;
    std::memcpy(addr.bytes, from, sizeof addr.bytes);
    return addr.port_net();
}

}  // namespace

extern "C" NVX_API int NVX_RecvFromSharedPort(const SharedPortBinding* binding, void* buf, int len,
                                              int flags, struct sockaddr* from, int* fromlen) {
    if (!binding || !buf || len < 0) return -1;
    // Never write more of the sender than the caller made room for.
    if (from && (!fromlen || *fromlen < kAddrLen)) return -1;
    // The sender is received into room for any address, which the receive need not
    // check against the socket's family (a system call per datagram), then copied.
    RoomyAddr own;
    int own_len = static_cast<int>(sizeof own);
    if (len > NVX_SP_BUFFER_SIZE) len = NVX_SP_BUFFER_SIZE;
    int n = NVX_recvfrom(binding->data_socket, buf, len, flags, own.addr.sa(), &own_len);
    if (n < 0) return n;
    if (from) {
        std::memcpy(from, own.addr.bytes, sizeof own.addr.bytes);
        *fromlen = own_len < kAddrLen ? own_len : kAddrLen;
    } else {
        from = own.addr.sa();
    }
    if (n == 0) return n;
    auto* data = static_cast<uint8_t*>(buf);
    nvx::RelayHeader header;
    if (!nvx::ReadRelayHeader(data, n, SourceAddr(from), &header)) return n;
    if (!FromTheOwner(binding, SourcePort(from))) return n;
    std::memmove(data, data + nvx::NVX_SP_RELAY_HEADER_SIZE, header.payload_len);
    auto* from_bytes = reinterpret_cast<uint8_t*>(from);
    std::memcpy(from_bytes + kPortOffset, &header.sender_port, 2);
    std::memcpy(from_bytes + kAddrOffset, &header.sender_addr, 4);
    return header.payload_len;
}

extern "C" NVX_API int NVX_RecvSharedPort(const SharedPortBinding* binding, void* buf, int len,
                                          int flags) {
    if (!binding || !buf) return -1;
    return NVX_RecvFromSharedPort(binding, buf, len, flags, nullptr, nullptr);
}
