#include "probes/probe_exchange.h"

#include <cstring>

#include "addressing/fill_addr.h"
#include "frame/library.h"
#include "frame/platform.h"
#include "frame/portability.h"
#include "probes/send_addr_or_mac.h"

namespace nvx {
namespace {

constexpr size_t kAnyAddressRoom = 128;

// The drain reads what was queued before the probe began; a host that keeps sending
// (a raw ICMP socket sees every ICMP packet of the host) must not hold it up, so it
// stops after this many datagrams.
constexpr int kDrainLimit = 256;

// kNothing: what made the socket readable was dropped below (a forged IPX header).
enum class Received { kDatagram, kNothing, kFailed };

// 1 readable, 0 timed out, -1 the wait failed.
int WaitReadable(NVX_SOCKET s, int64_t ms) {
    NVX_fd_set rd;
    NVX_FD_ZERO(&rd);
    NVX_FD_SET(s, &rd);
    return os::SelectMs(&rd, nullptr, nullptr, ms);
}

// One datagram with its sender. An empty datagram, or one longer than the buffer, is
// still a datagram from its sender.
Received ReceiveOne(NVX_SOCKET s, uint8_t* buf, int* len, SockAddr16* from) {
    // Room for an address of any family, so that the receive need not ask the socket
    // its family (a system call) to know a 16-byte address fits.
    alignas(8) uint8_t room[kAnyAddressRoom] = {};
    int from_len = sizeof room;
    int n = NVX_recvfrom(s, buf, kProbeReceiveSize, 0, reinterpret_cast<struct sockaddr*>(room),
                         &from_len);
    std::memcpy(from->bytes, room, sizeof from->bytes);
    if (n >= 0) {
        *len = n;
        return Received::kDatagram;
    }
    const int err = NVX_getlasterror();
    if (err == os::Consts().err_msg_size && from->family() != 0) {
        *len = kProbeReceiveSize;
        return Received::kDatagram;
    }
    return err == os::Consts().err_would_block ? Received::kNothing : Received::kFailed;
}

void Drain(NVX_SOCKET s, uint8_t* buf, ProbeKind& kind) {
    for (int i = 0; i < kDrainLimit && WaitReadable(s, 0) > 0; ++i) {
        int len;
        SockAddr16 from;
        if (ReceiveOne(s, buf, &len, &from) != Received::kDatagram) return;
        kind.Screen(buf, static_cast<size_t>(len));
    }
}

enum class TryResult { kReply, kSilent, kFailed };

// Waits for the target's datagram until the try's deadline: a foreign datagram makes
// the probe wait again, but only for the time that remains.
// With a stop to watch, the wait is cut into slices and a stop ends it as silent.
TryResult AwaitReply(NVX_SOCKET s, const SockAddr16& target, uint64_t wait_ms, ProbeKind& kind,
                     uint8_t* buf, int* len, const std::atomic<bool>* stop) {
    const uint32_t start = GetTickMs();
    for (;;) {
        if (stop && stop->load(std::memory_order_relaxed)) return TryResult::kSilent;
        const uint32_t spent = GetTickMs() - start;
        int64_t remaining = spent >= wait_ms ? 0 : static_cast<int64_t>(wait_ms - spent);
        const bool sliced = stop && remaining > kExchangeStopCheckMs;
        if (sliced) remaining = kExchangeStopCheckMs;
        const int ready = WaitReadable(s, remaining);
        if (ready < 0) return TryResult::kFailed;
        if (ready == 0 && sliced) continue;
        if (ready == 0) return TryResult::kSilent;
        SockAddr16 from;
        const Received got = ReceiveOne(s, buf, len, &from);
        if (got == Received::kFailed) return TryResult::kFailed;
        if (got == Received::kDatagram && kind.Screen(buf, static_cast<size_t>(*len)) &&
            kind.Matches(from, target))
            return TryResult::kReply;
    }
}

}  // namespace

bool RunProbeExchange(NVX_SOCKET s, const ProbeTarget& to, const uint8_t* mac, int tries,
                      uint32_t timeout_ms, uint32_t* elapsed, ProbeKind& kind,
                      ExchangeControl* control) {
    if (!IsStarted() || !to.method) return false;
    int32_t port = 0;
    if (!PortFor(*to.method, 0, &port)) return false;
    SockAddr16 target;
    if (!to.text.text || !FillAddr(to.text, to.method->family, port, &target)) return false;
    // A negative count sends nothing; the socket's queue is not touched either.
    if (tries < 0) return false;
    if (tries == 0) tries = 1;
    if (timeout_ms == 0) timeout_ms = 1000;

    kind.BeforeDrain();
    uint8_t buf[kProbeReceiveSize];
    Drain(s, buf, kind);
    kind.AfterDrain();

    const std::atomic<bool>* stop = control ? control->stop : nullptr;
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (stop && stop->load(std::memory_order_relaxed)) return false;
        const int sent = SendAddrOrMac(s, kind.Request(), kind.RequestLength(), 0, target, mac);
        if (sent != kind.RequestLength()) return false;
        const uint64_t sent_us = control ? GetMonotonicUs() : 0;
        if (control) ++control->sent;
        kind.AfterSend();
        int len = 0;
        const TryResult r = AwaitReply(s, target, timeout_ms, kind, buf, &len, stop);
        if (r == TryResult::kFailed) return false;
        if (r == TryResult::kReply) {
            if (elapsed) *elapsed = kind.Elapsed(buf, static_cast<size_t>(len));
            if (control) control->elapsed_us = GetMonotonicUs() - sent_us;
            return true;
        }
    }
    return false;
}

}  // namespace nvx
