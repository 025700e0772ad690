// The list probe's loop on the calling thread: sends paced by the interval, every
// try's deadline in a queue, replies matched to their targets in constant time.
//
// Every try waits the same time-out and tries are sent in time order, so deadlines
// come due in the order they were set: a first-in first-out ring is the whole timer
// structure, with constant-time insertion and expiry.
#include <cstring>

#include "addressing/method_table.h"
#include "frame/net_address.h"
#include "frame/platform.h"
#include "frame/portability.h"
#include "probes/icmp_echo.h"
#include "probes/icmp_probe.h"
#include "probes/list_index.h"
#include "probes/list_placeholders.h"
#include "probes/list_run.h"
#include "probes/list_sockets.h"
#include "probes/list_targets.h"
#include "probes/probes.h"
#include "probes/send_addr_or_mac.h"
#include "probes/snmp_request.h"
#include "sockets/byte_order.h"

namespace nvx {

int32_t ProbeKindOf(ProbeWay way) {
    switch (way) {
        case ProbeWay::kIcmpRaw:
        case ProbeWay::kIcmpDatagram:
            return NVX_PROBE_ICMP;
        case ProbeWay::kSnmp:
            return NVX_PROBE_SNMP;
        case ProbeWay::kIpx:
            return NVX_PROBE_IPX;
        case ProbeWay::kNone:
            break;
    }
    return NVX_PROBE_NONE;
}

namespace {

// The echo request of a list: the usual header, then the target's index and the send
// time in microseconds, so that a reply names its target and its own send time.
constexpr size_t kListEchoSize = 20;
// Sends in one go at interval 0 before the sockets are read again, so that replies
// never pile up behind a long run of sends.
constexpr int kSendBurst = 64;
// Datagrams read from one socket per pass.
constexpr int kReceiveBurst = 1024;
// The longest single wait: a stop from another thread is seen within it.
constexpr int64_t kStopCheckMs = 20;
// The pause before a send refused for lack of buffer space is tried again.
constexpr uint64_t kBusyPauseUs = 1000;
constexpr int kReceiveSize = 1024;
// ICMPv6's echo types; the kernel computes an ICMPv6 checksum and checks the replies'.
constexpr uint8_t kIcmp6EchoRequest = 128;
constexpr uint8_t kIcmp6EchoReply = 129;

struct Timer {
    uint64_t deadline;  // microseconds
    int32_t target;
    int32_t try_number;
};

// A ring of at most capacity items, first in first out.
template <typename T>
class Ring {
  public:
    bool Make(size_t capacity) { return items_.Make(capacity); }
    bool empty() const { return size_ == 0; }
    const T& front() const { return items_[head_]; }
    void push(const T& item) {
        items_[(head_ + size_) % items_.size()] = item;
        ++size_;
    }
    void pop() {
        head_ = (head_ + 1) % items_.size();
        --size_;
    }

  private:
    OwnedArray<T> items_;
    size_t head_ = 0;
    size_t size_ = 0;
};

// Times are 64-bit microseconds, which no accepted time-out or interval can wrap.
bool Due(uint64_t now, uint64_t at) {
    return now >= at;
}

void PutBig16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

uint16_t Big16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

void BuildListEcho(uint8_t out[kListEchoSize], uint16_t id, int32_t index, uint64_t sent_us,
                   bool v6) {
    std::memset(out, 0, kListEchoSize);
    out[0] = v6 ? kIcmp6EchoRequest : kIcmpEchoRequest;
    PutBig16(out + 4, id);
    PutBig16(out + 6, static_cast<uint16_t>(index));
    std::memcpy(out + 8, &index, 4);
    std::memcpy(out + 12, &sent_us, 8);
    if (v6) return;
    const uint16_t sum = IcmpChecksum(out, kListEchoSize);
    std::memcpy(out + 2, &sum, 2);
}

uint64_t IpKey(const SockAddr16& a) {
    return a.addr_net();
}

// An IPv6 sender's key: its 16 bytes folded; targets under one key are told apart
// by their whole address.
uint64_t Ip6Key(const NetAddress& a) {
    uint64_t halves[2];
    std::memcpy(halves, a.bytes, sizeof halves);
    return halves[0] * 0x9E3779B97F4A7C15ull ^ halves[1];
}

bool SameIpv6(const NetAddress& a, const NetAddress& b) {
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

uint64_t IpxKey(SockAddr16 a) {
    uint64_t key = 0;
    std::memcpy(&key, a.ipx_node(), 6);
    return key;
}

enum class Sent { kOk, kBusy, kFailed };

bool IsIcmp(ProbeWay way) {
    return way == ProbeWay::kIcmpRaw || way == ProbeWay::kIcmpDatagram;
}

class ListEngine {
  public:
    explicit ListEngine(const ListRun& run) : run_(run), placeholders_(run) {}
    int Run(bool* ran);

  private:
    bool Stopped() const { return run_.stop->load(std::memory_order_relaxed); }
    bool Prepare();
    void AssignWays();
    bool BuildIndexes();
    void ReportEarly();
    void Finish(int32_t i, int32_t status, uint64_t elapsed_us, int32_t error);
    bool FallBack(int32_t i);
    bool InLoop(const ListTarget& t) const { return t.way != ProbeWay::kNone && !t.placeholder; }
    // Whether anything is still to come: a target's result or a placeholder's.
    bool Working() const { return !Stopped() && (awaited_ > 0 || placeholders_.Pending()); }
    bool HasSendWork() const { return !retries_.empty() || cursor_ < run_.count; }
    // Whether a send waits only for its time (not for the limit of targets at once).
    bool MaySend() const {
        return !retries_.empty() ||
               (cursor_ < run_.count && (run_.in_flight == 0 || in_flight_ < run_.in_flight));
    }
    void SkipToUnsent();
    void SendDue(uint64_t now);
    Sent SendTry(int32_t i, uint64_t now, int32_t* error);
    void Expire(uint64_t now);
    int64_t WaitTime(uint64_t now) const;
    void ReceiveQueued();
    bool WaitAndReceive(int64_t wait_ms);
    void ReceiveFrom(NVX_SOCKET s, ProbeWay way);
    void ReceiveFrom6(NVX_SOCKET s, ProbeWay way);
    bool IsOurEcho(const uint8_t* msg, size_t size, bool v6, int32_t* index,
                   uint64_t* sent_us) const;
    void OnIcmp(const uint8_t* buf, int len, const SockAddr16& from);
    void OnIcmp6(const uint8_t* buf, int len, const NetAddress& from);
    void OnKeyed(uint64_t key, const TargetIndex& index, const SockAddr16& from, bool ipx);
    void OnSnmp6(const NetAddress& from);
    Sent SendIpv6(NVX_SOCKET s, const uint8_t* data, int len, const NetAddress& to,
                  int32_t* error) const;
    static Sent Outcome(int32_t error);
    bool IsV6(int32_t i) const { return targets_[i].family == Family::kIp6; }
    void StopTheRest();
    void SetSnmpPort(int32_t i) {
        const uint16_t port_net = HostToNet16(static_cast<uint16_t>(snmp_port_));
        if (IsV6(i)) {
            run_.results[i].ipv6.port_net = port_net;
        } else {
            targets_[i].addr.set_port_net(port_net);
        }
    }

    const ListRun& run_;
    OwnedArray<ListTarget> targets_;
    ListSockets sockets_;
    TargetIndex ip_index_;
    TargetIndex ip6_index_;
    TargetIndex ipx_index_;
    Ring<Timer> timers_;
    Ring<int32_t> retries_;
    PlaceholderProbes placeholders_;
    uint8_t snmp_request_[kSnmpRequestMax] = {};
    int snmp_length_ = 0;
    uint16_t identifier_ = 0;
    int snmp_port_ = 161;
    int32_t cursor_ = 0;     // next target never sent to (or past the end)
    int32_t awaited_ = 0;    // targets of the loop whose result is not known yet
    int32_t in_flight_ = 0;  // targets sent to whose result is not known yet
    int32_t up_ = 0;
    int32_t ways_ = 0;  // targets that had a way to be probed
    uint64_t next_send_ = 0;
};

bool ListEngine::Prepare() {
    if (!targets_.Make(static_cast<size_t>(run_.count))) return false;
    PrepareTargets(run_.texts, run_.count, run_.family, targets_, run_.results, run_.stop);
    AssignWays();
    if (!BuildIndexes() || !timers_.Make(targets_.size()) || !retries_.Make(targets_.size()))
        return false;
    return placeholders_.Start(targets_, sockets_.ip_way(), sockets_.fallback_way());
}

void ListEngine::AssignWays() {
    size_t ip = 0, ip6 = 0, ipx = 0;
    for (int32_t i = 0; i < run_.count; ++i) {
        ip += targets_[i].family == Family::kIp;
        ip6 += targets_[i].family == Family::kIp6;
        ipx += targets_[i].family == Family::kIpx;
    }
    if (ip > 0 || ip6 > 0) identifier_ = NextEchoIdentifier();
    if (ip > 0) sockets_.OpenIp(ip, identifier_, run_.probe_with);
    // Only a list with IPv6 targets opens IPv6 sockets.
    if (ip6 > 0) sockets_.OpenIp6(ip6, identifier_, run_.probe_with);
    if (ipx > 0) sockets_.OpenIpx(ipx);
    if (sockets_.snmp() != NVX_INVALID_SOCKET || sockets_.snmp(true) != NVX_INVALID_SOCKET) {
        if (const MethodEntry* row = FindMethod(kSnmpMethod)) PortFor(*row, 0, &snmp_port_);
        snmp_length_ = BuildSnmpGetNext(run_.community, snmp_request_);
    }
    for (int32_t i = 0; i < run_.count; ++i) {
        ListTarget& t = targets_[i];
        if (t.family == Family::kNone) continue;
        run_.results[i].addr = t.addr;
        const bool ipx_target = t.family == Family::kIpx;
        const bool v6 = t.family == Family::kIp6;
        t.way = ipx_target
                    ? (sockets_.ipx() != NVX_INVALID_SOCKET ? ProbeWay::kIpx : ProbeWay::kNone)
                    : sockets_.ip_way(v6);
        if (t.way == ProbeWay::kNone) {
            run_.results[i].status = NVX_PROBE_NO_SOCKET;
            run_.results[i].error = ipx_target ? sockets_.ipx_error() : sockets_.ip_error(v6);
            continue;
        }
        ++ways_;
        if (t.way == ProbeWay::kSnmp) SetSnmpPort(i);
        if (InLoop(t)) ++awaited_;
    }
}

// SNMP and IPX replies are known by their sender only.
bool ListEngine::BuildIndexes() {
    size_t ip = 0, ip6 = 0, ipx = 0;
    // Every IP target may fall back to SNMP: each has its place from the start.
    const bool fallback4 = sockets_.fallback_way() != ProbeWay::kNone;
    const bool fallback6 = sockets_.fallback_way(true) != ProbeWay::kNone;
    auto keyed = [&](const ListTarget& t) {
        const bool fallback = t.family == Family::kIp6 ? fallback6 : fallback4;
        return InLoop(t) && (t.way == ProbeWay::kSnmp || (fallback && IsIcmp(t.way)));
    };
    for (int32_t i = 0; i < run_.count; ++i) {
        const ListTarget& t = targets_[i];
        ip += keyed(t) && t.family == Family::kIp;
        ip6 += keyed(t) && t.family == Family::kIp6;
        ipx += InLoop(t) && t.way == ProbeWay::kIpx;
    }
    if (ip > 0 && !ip_index_.Make(ip)) return false;
    if (ip6 > 0 && !ip6_index_.Make(ip6)) return false;
    if (ipx > 0 && !ipx_index_.Make(ipx)) return false;
    for (int32_t i = 0; i < run_.count; ++i) {
        ListTarget& t = targets_[i];
        if (!InLoop(t)) continue;
        if (keyed(t) && t.family == Family::kIp6) {
            ip6_index_.Add(Ip6Key(run_.results[i].ipv6), i, &t.next_same);
        } else if (keyed(t)) {
            ip_index_.Add(IpKey(t.addr), i, &t.next_same);
        }
        if (t.way == ProbeWay::kIpx) ipx_index_.Add(IpxKey(t.addr), i, &t.next_same);
    }
    return true;
}

// Targets that cannot be probed are known before anything is sent.
void ListEngine::ReportEarly() {
    for (int32_t i = 0; i < run_.count && !Stopped(); ++i) {
        ListTarget& t = targets_[i];
        if (t.way != ProbeWay::kNone) continue;
        t.phase = Phase::kDone;
        if (run_.results[i].status != NVX_PROBE_STOPPED && run_.report)
            run_.report(run_.context, i);
    }
}

void ListEngine::Finish(int32_t i, int32_t status, uint64_t elapsed_us, int32_t error) {
    ListTarget& t = targets_[i];
    if (t.tries_sent > 0) --in_flight_;
    t.phase = Phase::kDone;
    --awaited_;
    if (status == NVX_PROBE_UP) ++up_;
    RoundResult& r = run_.results[i];
    r.status = status;
    r.probe = ProbeKindOf(t.way);
    r.elapsed_us = elapsed_us;
    r.error = error;
    if (run_.report) run_.report(run_.context, i);
}

// A target that ICMP left silent gets the SNMP tries next, before any new target;
// false when it has no fallback.
bool ListEngine::FallBack(int32_t i) {
    ListTarget& t = targets_[i];
    if (!IsIcmp(t.way) || sockets_.fallback_way(IsV6(i)) == ProbeWay::kNone) return false;
    t.way = ProbeWay::kSnmp;
    SetSnmpPort(i);
    t.tries_sent = 0;
    --in_flight_;  // counted again at its first SNMP send
    t.phase = Phase::kQueued;
    retries_.push(i);
    return true;
}

void ListEngine::SkipToUnsent() {
    while (cursor_ < run_.count &&
           (!InLoop(targets_[cursor_]) || targets_[cursor_].phase != Phase::kUnsent))
        ++cursor_;
}

Sent ListEngine::SendTry(int32_t i, uint64_t now, int32_t* error) {
    ListTarget& t = targets_[i];
    uint8_t echo[kListEchoSize];
    static const uint8_t kDiagRequest[2] = {0, 0};
    const uint8_t* data = kDiagRequest;
    int len = sizeof kDiagRequest;
    const bool v6 = IsV6(i);
    NVX_SOCKET s = sockets_.icmp(v6);
    if (t.way == ProbeWay::kIpx) {
        s = sockets_.ipx();
    } else if (t.way == ProbeWay::kSnmp) {
        s = sockets_.snmp(v6);
        data = snmp_request_;
        len = snmp_length_;
    } else {
        BuildListEcho(echo, identifier_, i, now, v6);
        data = echo;
        len = kListEchoSize;
    }
    if (v6) return SendIpv6(s, data, len, run_.results[i].ipv6, error);
    const uint8_t* mac = run_.macs ? run_.macs[i] : nullptr;
    if (SendAddrOrMac(s, data, len, 0, t.addr, mac) == len) return Sent::kOk;
    *error = NVX_getlasterror();
    return Outcome(*error);
}

// A full queue is the host's to drain, never a silent device.
Sent ListEngine::Outcome(int32_t error) {
    const os::Constants& c = os::Consts();
    if (error == c.err_would_block || error == c.err_no_buffers) return Sent::kBusy;
    return Sent::kFailed;
}

// IPv6 has no placeholder addresses: a target is always sent to at its address.
Sent ListEngine::SendIpv6(NVX_SOCKET s, const uint8_t* data, int len, const NetAddress& to,
                          int32_t* error) const {
    os::SockAddrStorage native;
    const int native_len = os::ToNative(to, &native);
    if (os::SendTo(s, data, len, 0, native.sa(), native_len) == len) return Sent::kOk;
    *error = os::LastError();
    return Outcome(*error);
}

void ListEngine::SendDue(uint64_t now) {
    for (int burst = 0; burst < kSendBurst && !Stopped(); ++burst) {
        SkipToUnsent();
        // A target whose late answer came while its next try waited is done.
        while (!retries_.empty() && targets_[retries_.front()].phase != Phase::kQueued)
            retries_.pop();
        if (!HasSendWork() || !Due(now, next_send_)) return;
        const bool retry = !retries_.empty();
        // Retries go first; a new target waits while the limit of targets awaited
        // at once is reached.
        if (!retry && run_.in_flight > 0 && in_flight_ >= run_.in_flight) return;
        const int32_t i = retry ? retries_.front() : cursor_;
        int32_t error = 0;
        const Sent sent = SendTry(i, now, &error);
        if (sent == Sent::kBusy) {
            next_send_ = now + kBusyPauseUs;
            return;
        }
        if (retry) retries_.pop();
        ListTarget& t = targets_[i];
        if (sent == Sent::kFailed) {
            Finish(i, NVX_PROBE_SEND_FAILED, 0, error);
        } else {
            t.phase = Phase::kWaiting;
            t.sent_us = now;
            if (t.tries_sent++ == 0) ++in_flight_;
            ++run_.results[i].sent;
            timers_.push(Timer{now + run_.timeout_us, i, t.tries_sent});
        }
        if (run_.interval_us > 0) {
            next_send_ = now + run_.interval_us;
            return;
        }
    }
}

void ListEngine::Expire(uint64_t now) {
    while (!timers_.empty() && Due(now, timers_.front().deadline) && !Stopped()) {
        const Timer timer = timers_.front();
        timers_.pop();
        ListTarget& t = targets_[timer.target];
        if (t.phase != Phase::kWaiting || t.tries_sent != timer.try_number) continue;
        if (t.tries_sent < run_.tries) {
            t.phase = Phase::kQueued;
            retries_.push(timer.target);
        } else if (!FallBack(timer.target)) {
            Finish(timer.target, NVX_PROBE_DOWN, 0, 0);
        }
    }
}

int64_t ListEngine::WaitTime(uint64_t now) const {
    int64_t wait = kStopCheckMs;
    auto until = [&](uint64_t at) {
        // Rounded up, so that a deadline is never judged a little early.
        const uint64_t left_us = at > now ? at - now : 0;
        const uint64_t ms = (left_us + 999) / 1000;
        if (ms < static_cast<uint64_t>(wait)) wait = static_cast<int64_t>(ms);
    };
    if (MaySend()) until(next_send_);
    if (!timers_.empty()) until(timers_.front().deadline);
    return wait;
}

// Replies already queued are read before any deadline is judged, so that a thread
// kept from running past a deadline never calls a target down whose answer waits in
// its socket. Bounded by the replies still awaited, so strangers cannot hold it.
void ListEngine::ReceiveQueued() {
    for (int32_t bursts = awaited_ / kReceiveBurst + 1; bursts > 0 && !Stopped(); --bursts)
        if (!WaitAndReceive(0)) return;
}

// Whether a socket was readable (and so read).
bool ListEngine::WaitAndReceive(int64_t wait_ms) {
    const struct {
        NVX_SOCKET s;
        ProbeWay way;
        bool v6;
    } polled[] = {{sockets_.icmp(), sockets_.icmp_way(), false},
                  {sockets_.snmp(), ProbeWay::kSnmp, false},
                  {sockets_.icmp(true), sockets_.icmp_way(true), true},
                  {sockets_.snmp(true), ProbeWay::kSnmp, true},
                  {sockets_.ipx(), ProbeWay::kIpx, false}};
    NVX_fd_set rd;
    NVX_FD_ZERO(&rd);
    for (const auto& p : polled)
        if (p.s != NVX_INVALID_SOCKET) NVX_FD_SET(p.s, &rd);
    if (rd.fd_count == 0) {
        SleepMs(static_cast<int32_t>(wait_ms));
        return false;
    }
    if (os::SelectMs(&rd, nullptr, nullptr, wait_ms) <= 0) return false;
    for (const auto& p : polled) {
        if (p.s == NVX_INVALID_SOCKET || !NVX_FD_ISSET(p.s, &rd)) continue;
        if (p.v6) {
            ReceiveFrom6(p.s, p.way);
        } else {
            ReceiveFrom(p.s, p.way);
        }
    }
    return true;
}

// Room for a sender of any family: with less, every receive would first ask the
// socket its family (a system call of its own) to know whether the room suffices.
struct SenderRoom {
    SockAddr16 addr;
    uint8_t more[16];
};

void ListEngine::ReceiveFrom(NVX_SOCKET s, ProbeWay way) {
    uint8_t buf[kReceiveSize];
    for (int n = 0; n < kReceiveBurst && !Stopped(); ++n) {
        SenderRoom room{};
        SockAddr16& from = room.addr;
        int from_len = sizeof room;
        int len = NVX_recvfrom(s, buf, sizeof buf, 0, from.sa(), &from_len);
        if (len < 0) {
            // A datagram longer than the buffer still names its sender.
            if (NVX_getlasterror() != os::Consts().err_msg_size || from.family() == 0) return;
            len = sizeof buf;
        }
        if (way == ProbeWay::kIpx) {
            OnKeyed(IpxKey(from), ipx_index_, from, true);
        } else if (way == ProbeWay::kSnmp) {
            OnKeyed(IpKey(from), ip_index_, from, false);
        } else {
            OnIcmp(buf, len, from);
        }
    }
}

void ListEngine::ReceiveFrom6(NVX_SOCKET s, ProbeWay way) {
    uint8_t buf[kReceiveSize];
    for (int n = 0; n < kReceiveBurst && !Stopped(); ++n) {
        os::SockAddrStorage from;
        int from_len = os::kSockAddrStorageSize;
        int len = NVX_recvfrom(s, buf, sizeof buf, 0, from.sa(), &from_len);
        if (len < 0) {
            if (NVX_getlasterror() != os::Consts().err_msg_size) return;
            len = sizeof buf;
        }
        NetAddress sender;
        if (!os::FromNative(from.sa(), from_len, &sender) || !sender.is_ipv6()) continue;
        if (way == ProbeWay::kSnmp) {
            OnSnmp6(sender);
        } else {
            OnIcmp6(buf, len, sender);
        }
    }
}

// Our own echo reply of a target that waits: the identifier (a raw socket sees
// everyone's; a datagram socket's kernel checks it), the index and its sequence. The
// target's index in *index, its send time in *sent_us.
bool ListEngine::IsOurEcho(const uint8_t* msg, size_t size, bool v6, int32_t* index,
                           uint64_t* sent_us) const {
    if (size < kListEchoSize) return false;
    if (msg[0] != (v6 ? kIcmp6EchoReply : kIcmpEchoReply)) return false;
    if (sockets_.icmp_way(v6) == ProbeWay::kIcmpRaw && Big16(msg + 4) != identifier_) return false;
    int32_t i;
    std::memcpy(&i, msg + 8, 4);
    std::memcpy(sent_us, msg + 12, 8);
    if (i < 0 || i >= run_.count || Big16(msg + 6) != static_cast<uint16_t>(i)) return false;
    const ListTarget& t = targets_[i];
    // A target gone over to SNMP waits for SNMP's answer.
    if (!InLoop(t) || !IsIcmp(t.way) || t.phase == Phase::kDone || t.phase == Phase::kUnsent)
        return false;
    if (IsV6(i) != v6) return false;
    *index = i;
    return true;
}

// Our own echo reply from the target's address, with a checksum that holds.
void ListEngine::OnIcmp(const uint8_t* buf, int len, const SockAddr16& from) {
    const size_t size = static_cast<size_t>(len);
    const bool raw = sockets_.icmp_way() == ProbeWay::kIcmpRaw;
    const size_t off = raw ? IcmpMessageOffset(buf, size) : 0;
    if (size < off) return;
    const uint8_t* msg = buf + off;
    int32_t i;
    uint64_t sent_us;
    if (!IsOurEcho(msg, size - off, false, &i, &sent_us)) return;
    if (from.addr_net() != targets_[i].addr.addr_net()) return;
    if (IcmpChecksum(msg, static_cast<uint16_t>(size - off)) != 0) return;
    const uint64_t now = GetMonotonicUs();
    Finish(i, NVX_PROBE_UP, now > sent_us ? now - sent_us : 0, 0);
}

// The same over IPv6, where the message comes without the IP header and the kernel
// has checked its checksum.
void ListEngine::OnIcmp6(const uint8_t* buf, int len, const NetAddress& from) {
    int32_t i;
    uint64_t sent_us;
    if (!IsOurEcho(buf, static_cast<size_t>(len), true, &i, &sent_us)) return;
    if (!SameIpv6(from, run_.results[i].ipv6)) return;
    const uint64_t now = GetMonotonicUs();
    Finish(i, NVX_PROBE_UP, now > sent_us ? now - sent_us : 0, 0);
}

// Every IPv6 target with the sender's address that waits for SNMP has answered.
void ListEngine::OnSnmp6(const NetAddress& from) {
    const uint64_t now = GetMonotonicUs();
    for (int32_t i = ip6_index_.Find(Ip6Key(from)); i >= 0;) {
        const ListTarget& t = targets_[i];
        const int32_t next = t.next_same;
        if (t.way == ProbeWay::kSnmp && SameIpv6(from, run_.results[i].ipv6) &&
            (t.phase == Phase::kWaiting || t.phase == Phase::kQueued))
            Finish(i, NVX_PROBE_UP, now - t.sent_us, 0);
        i = next;
    }
}

// Every target with the sender's address (or IPX node) that waits has answered; a
// target listed twice is answered twice.
void ListEngine::OnKeyed(uint64_t key, const TargetIndex& index, const SockAddr16& from, bool ipx) {
    if (!ipx && from.family() != 2) return;
    const uint64_t now = GetMonotonicUs();
    const ProbeWay way = ipx ? ProbeWay::kIpx : ProbeWay::kSnmp;
    for (int32_t i = index.Find(key); i >= 0;) {
        const ListTarget& t = targets_[i];
        const int32_t next = t.next_same;
        if (t.way == way && (t.phase == Phase::kWaiting || t.phase == Phase::kQueued))
            Finish(i, NVX_PROBE_UP, now - t.sent_us, 0);
        i = next;
    }
}

void ListEngine::StopTheRest() {
    for (int32_t i = 0; i < run_.count; ++i) {
        ListTarget& t = targets_[i];
        if (!InLoop(t) || t.phase == Phase::kDone) continue;
        t.phase = Phase::kDone;
        run_.results[i].status = NVX_PROBE_STOPPED;
        run_.results[i].probe = ProbeKindOf(t.way);
    }
}

int ListEngine::Run(bool* ran) {
    if (!Prepare()) return -1;
    if (ran) *ran = true;
    ReportEarly();
    // A placeholder whose probe a stop cut short is reported with the others stopped.
    auto report = [this](int32_t i) {
        if (run_.results[i].status == NVX_PROBE_UP) ++up_;
        if (run_.report && run_.results[i].status != NVX_PROBE_STOPPED)
            run_.report(run_.context, i);
    };
    next_send_ = GetMonotonicUs();
    while (Working()) {
        placeholders_.Deliver(report);
        uint64_t now = GetMonotonicUs();
        ReceiveQueued();
        Expire(now);
        SendDue(now);
        // The last deadline often ends the list here: waiting on would only delay
        // the return.
        if (!Working()) break;
        now = GetMonotonicUs();
        WaitAndReceive(WaitTime(now));
    }
    placeholders_.Finish(report);
    if (Stopped()) StopTheRest();
    bool stopped_any = false;
    for (int32_t i = 0; i < run_.count; ++i)
        stopped_any = stopped_any || run_.results[i].status == NVX_PROBE_STOPPED;
    if (run_.count > 0 && ways_ == 0 && !stopped_any) return -1;
    return up_;
}

}  // namespace

int RunList(const ListRun& run, bool* ran) {
    if (ran) *ran = false;
    ListEngine* engine = New<ListEngine>(run);
    if (!engine) return -1;
    const int result = engine->Run(ran);
    Delete(engine);
    return result;
}

}  // namespace nvx
