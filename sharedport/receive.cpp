// Receiving through the shared port: a relayed datagram loses its header and reports
// its true sender; a direct datagram arrives as it was sent.
#include <cstring>

// nvx.h first: it declares struct sockaddr at global scope.
#include "nvx.h"

#include "frame/library.h"
#include "frame/platform.h"
#include "frame/portability.h"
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

constexpr uint64_t kKnownHolder = uint64_t{1} << 63;

// The shared port's holder, with kKnownHolder set; asked again when fresh, unless it
// was asked in this millisecond tick already. 0 when it cannot be told.
uint64_t SharedHolder(const SharedPortBinding* b, uint32_t tick, bool fresh) {
    uint64_t holder = b->shared_holder.load(std::memory_order_acquire);
    const bool asked_now = b->shared_holder_at.load(std::memory_order_relaxed) == tick;
    if (!(holder & kKnownHolder) || (fresh && !asked_now)) {
        nvx::os::UdpPortHolder shared;
        shared.port_net = b->shared_port;
        if (!nvx::os::FindUdpPortHolders(&shared, 1, b->questions) || !shared.held ||
            shared.contested) {
            return 0;
        }
        holder = kKnownHolder | shared.holder;
        b->shared_holder_at.store(tick, std::memory_order_relaxed);
        b->shared_holder.store(holder, std::memory_order_release);
    }
    return holder;
}

// Whether the source port's socket is of another user than the shared port's holder:
// one look-up of the source's port, and of the shared port once per tick at most, so
// that a flood of forged headers from many sockets costs one look-up each. False
// also when it cannot be told (the full question follows).
bool OfAnotherUser(const SharedPortBinding* b, uint32_t source_addr_net, uint16_t source_port_net,
                   uint32_t tick) {
    nvx::os::UdpPortHolder source;
    source.port_net = source_port_net;
    source.addr_net = source_addr_net;
    source.ipv4_only = true;
    if (!nvx::os::FindUdpPortHolders(&source, 1, b->questions)) return false;
    if (!source.held) return true;
    if (!source.named) return false;
    const uint64_t user = kKnownHolder | source.holder;
    // The port may have changed hands: a stranger by the remembered holder is asked
    // about again against the holder now.
    const uint64_t remembered = SharedHolder(b, tick, false);
    if (remembered == 0 || remembered == user) return false;
    const uint64_t now = SharedHolder(b, tick, true);
    return now != 0 && now != user;
}

// Whether the socket on the source port is the shared port holder's relay socket:
// the same user holds both ports and, of that user's programs, the one that holds the
// shared port (an owner: this process). Where the system does not tell the process
// (the holder another user's, this one unprivileged), the user answers alone.
nvx::os::Answer IsHoldersRelay(const SharedPortBinding* b, uint32_t source_addr_net,
                               uint16_t source_port_net, nvx::HeldPorts* held) {
    const nvx::os::Answer same =
        nvx::SameHolder(b->shared_port, source_port_net, held, b->questions, source_addr_net);
    if (same != nvx::os::Answer::kYes) return same;
    if (b->is_owner.load(std::memory_order_relaxed)) {
        return nvx::os::ThisProcessHolds(held->second_socket) ? nvx::os::Answer::kYes
                                                              : nvx::os::Answer::kNo;
    }
    const nvx::os::Answer one = nvx::os::OneProcessHolds(held->first_socket, held->second_socket,
                                                         held->holder, b->questions);
    return one == nvx::os::Answer::kNo ? one : nvx::os::Answer::kYes;
}

// A relay header counts only from the socket of whoever holds the shared port: any
// other local sender could name any device as the sender. The socket found is kept,
// and each relayed datagram checks that it still holds its port: one whose socket was
// closed and whose port someone else bound is asked about again. A refused sender is
// not asked about again within a period; a question the system could not answer
// about a new sender refuses that one datagram only.
bool FromTheOwner(const SharedPortBinding* b, uint32_t source_addr_net, uint16_t source_port_net) {
    using nvx::os::Answer;
    // A host that names no holders cannot tell the owner's socket from another's:
    // there every loopback relay header counts, as the wire rule alone says.
    if (!nvx::os::NamesUdpPortHolders()) return true;
    // An owner relays to itself from its own data socket, which is this one.
    if (b->is_owner.load(std::memory_order_relaxed) && source_port_net == b->data_port) return true;
    const uint32_t trusted = nvx::kTrustedRelay | source_port_net;
    if (b->relay_source.load(std::memory_order_acquire) == trusted) {
        const Answer still =
            nvx::CheckSocketAt(source_port_net, b->relay_socket.load(std::memory_order_relaxed),
                               b->questions, source_addr_net);
        // A question that failed says nothing new of a socket found before: it
        // keeps its trust until an answer shows another socket on its port.
        if (still != Answer::kNo) return true;
    }
    const uint32_t tick = nvx::GetTickMs();
    if (b->refused_relays.Recent(source_port_net, tick, nvx::kCheckPeriodMs)) return false;
    if (OfAnotherUser(b, source_addr_net, source_port_net, tick)) {
        b->refused_relays.Refuse(source_port_net, tick);
        return false;
    }
    nvx::HeldPorts held;
    const Answer relay = IsHoldersRelay(b, source_addr_net, source_port_net, &held);
    if (relay != Answer::kYes) {
        if (relay == Answer::kNo) b->refused_relays.Refuse(source_port_net, tick);
        return false;
    }
    b->relay_socket.store(held.second_socket, std::memory_order_relaxed);
    b->relay_source.store(trusted, std::memory_order_release);
    return true;
}

// One datagram that fits the room. A longer one is dropped by the receive that
// reports it, and the next is read: one datagram too long for the room, which anyone
// who reaches the data port can send, must not end the caller's receiving.
int ReceiveFitting(NVX_SOCKET s, void* buf, int len, int flags, RoomyAddr* from, int* from_len) {
    const int too_long = nvx::os::Consts().err_msg_size;
    for (;;) {
        *from_len = static_cast<int>(sizeof *from);
        const int n = nvx::os::RecvFrom(s, buf, len, flags, from->addr.sa(), from_len);
        if (n >= 0 || nvx::os::LastError() != too_long) return n;
    }
}

}  // namespace

extern "C" NVX_API int NVX_RecvFromSharedPort(const SharedPortBinding* binding, void* buf, int len,
                                              int flags, struct sockaddr* from, int* fromlen) {
    if (!binding || !buf || len < 0) return -1;
    // Never write more of the sender than the caller made room for.
    if (from && (!fromlen || *fromlen < kAddrLen)) return -1;
    if (!nvx::IsStarted()) return -1;
    if (len > nvx::kSharedPortBufferSize) len = nvx::kSharedPortBufferSize;
    // The sender is received into room for any address, which the receive need not
    // check against the socket's family (a system call per datagram). It is the one
    // address of the datagram: a relay's true sender is written over it in place.
    RoomyAddr own;
    int own_len = 0;
    const int n = ReceiveFitting(binding->data_socket, buf, len, flags, &own, &own_len);
    if (n < 0) return n;
    auto* data = static_cast<uint8_t*>(buf);
    int payload = n;
    if (n > 0 && nvx::IsRelayed(data, n, own.addr.addr_net()) &&
        FromTheOwner(binding, own.addr.addr_net(), own.addr.port_net())) {
        payload = nvx::TakeRelayHeader(data, n, &own.addr);
    }
    if (from) {
        std::memcpy(from, own.addr.bytes, sizeof own.addr.bytes);
        *fromlen = own_len < kAddrLen ? own_len : kAddrLen;
    }
    return payload;
}

extern "C" NVX_API int NVX_RecvSharedPort(const SharedPortBinding* binding, void* buf, int len,
                                          int flags) {
    if (!binding || !buf) return -1;
    return NVX_RecvFromSharedPort(binding, buf, len, flags, nullptr, nullptr);
}
