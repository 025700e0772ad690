// The list probe's loop on the calling thread: sends paced by the interval, every
// try's deadline in a queue, replies matched to their targets in constant time.
//
// Every try waits the same time-out and tries are sent in time order, so deadlines
// come due in the order they were set: a first-in first-out ring is the whole timer
// structure, with constant-time insertion and expiry.
#include <cstring>

#include "frame/platform.h"
#include "frame/portability.h"
#include "probes/icmp_echo.h"
#include "probes/icmp_probe.h"
#include "probes/list_index.h"
#include "probes/list_placeholders.h"
#include "probes/list_run.h"
#include "probes/list_sockets.h"
#include "probes/list_targets.h"
#include "probes/send_addr_or_mac.h"
#include "probes/snmp_request.h"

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

void BuildListEcho(uint8_t out[kListEchoSize], uint16_t id, int32_t index, uint64_t sent_us) {
    std::memset(out, 0, kListEchoSize);
    out[0] = kIcmpEchoRequest;
    PutBig16(out + 4, id);
    PutBig16(out + 6, static_cast<uint16_t>(index));
    std::memcpy(out + 8, &index, 4);
    std::memcpy(out + 12, &sent_us, 8);
    const uint16_t sum = IcmpChecksum(out, kListEchoSize);
    std::memcpy(out + 2, &sum, 2);
}

uint64_t IpKey(const SockAddr16& a) {
    return a.addr_net();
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
    void OnIcmp(const uint8_t* buf, int len, const SockAddr16& from);
    void OnKeyed(uint64_t key, const TargetIndex& index, const SockAddr16& from, bool ipx);
    void StopTheRest();

    const ListRun& run_;
    OwnedArray<ListTarget> targets_;
    ListSockets sockets_;
    TargetIndex ip_index_;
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
    PrepareTargets(run_.texts, run_.count, targets_, run_.results, run_.stop);
    AssignWays();
    if (!BuildIndexes() || !timers_.Make(targets_.size()) || !retries_.Make(targets_.size()))
        return false;
    return placeholders_.Start(targets_, sockets_.ip_way(), sockets_.fallback_way());
}

void ListEngine::AssignWays() {
    size_t ip = 0, ipx = 0;
    for (int32_t i = 0; i < run_.count; ++i) {
        ip += targets_[i].family == Family::kIp;
        ipx += targets_[i].family == Family::kIpx;
    }
    if (ip > 0) {
        identifier_ = NextEchoIdentifier();
        sockets_.OpenIp(ip, identifier_, run_.probe_with);
    }
    if (ipx > 0) sockets_.OpenIpx(ipx);
    int family, type, protocol;
    if (sockets_.snmp() != NVX_INVALID_SOCKET) {
        NVX_GetSocketInfoByMethod("snmpudp", 0, &family, &type, &protocol, &snmp_port_);
        snmp_length_ = BuildSnmpGetNext(run_.community, snmp_request_);
    }
    for (int32_t i = 0; i < run_.count; ++i) {
        ListTarget& t = targets_[i];
        if (t.family == Family::kNone) continue;
        run_.results[i].addr = t.addr;
        const bool ipx_target = t.family == Family::kIpx;
        t.way = ipx_target
                    ? (sockets_.ipx() != NVX_INVALID_SOCKET ? ProbeWay::kIpx : ProbeWay::kNone)
                    : sockets_.ip_way();
        if (t.way == ProbeWay::kNone) {
            run_.results[i].status = NVX_PROBE_NO_SOCKET;
            run_.results[i].error = ipx_target ? sockets_.ipx_error() : sockets_.ip_error();
            continue;
        }
        ++ways_;
        if (t.way == ProbeWay::kSnmp)
            t.addr.set_port_net(NVX_htons(static_cast<uint16_t>(snmp_port_)));
        if (InLoop(t)) ++awaited_;
    }
}

// SNMP and IPX replies are known by their sender only.
bool ListEngine::BuildIndexes() {
    size_t ip = 0, ipx = 0;
    // Every IP target may fall back to SNMP: each has its place from the start.
    const bool fallback = sockets_.fallback_way() != ProbeWay::kNone;
    for (int32_t i = 0; i < run_.count; ++i) {
        const ListTarget& t = targets_[i];
        ip += InLoop(t) && (t.way == ProbeWay::kSnmp || (fallback && IsIcmp(t.way)));
        ipx += InLoop(t) && t.way == ProbeWay::kIpx;
    }
    if (ip > 0 && !ip_index_.Make(ip)) return false;
    if (ipx > 0 && !ipx_index_.Make(ipx)) return false;
    for (int32_t i = 0; i < run_.count; ++i) {
        ListTarget& t = targets_[i];
        if (!InLoop(t)) continue;
        if (t.way == ProbeWay::kSnmp || (fallback && IsIcmp(t.way)))
            ip_index_.Add(IpKey(t.addr), i, &t.next_same);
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
    if (!IsIcmp(t.way) || sockets_.fallback_way() == ProbeWay::kNone) return false;
    t.way = ProbeWay::kSnmp;
    t.addr.set_port_net(NVX_htons(static_cast<uint16_t>(snmp_port_)));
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
    NVX_SOCKET s = sockets_.icmp();
    if (t.way == ProbeWay::kIpx) {
        s = sockets_.ipx();
    } else if (t.way == ProbeWay::kSnmp) {
        s = sockets_.snmp();
        data = snmp_request_;
        len = snmp_length_;
    } else {
        BuildListEcho(echo, identifier_, i, now);
        data = echo;
        len = kListEchoSize;
    }
    const uint8_t* mac = run_.macs ? run_.macs[i] : nullptr;
    if (SendAddrOrMac(s, data, len, 0, t.addr, mac) == len) return Sent::kOk;
    *error = NVX_getlasterror();
    const os::Constants& c = os::Consts();
    // A full queue is the host's to drain, never a silent device.
    if (*error == c.err_would_block || *error == c.err_no_buffers) return Sent::kBusy;
    return Sent::kFailed;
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
    } polled[] = {{sockets_.icmp(), sockets_.icmp_way()},
                  {sockets_.snmp(), ProbeWay::kSnmp},
                  {sockets_.ipx(), ProbeWay::kIpx}};
    NVX_fd_set rd;
    NVX_FD_ZERO(&rd);
    for (const auto& p : polled)
        if (p.s != NVX_INVALID_SOCKET) NVX_FD_SET(p.s, &rd);
    if (rd.fd_count == 0) {
        SleepMs(static_cast<int32_t>(wait_ms));
        return false;
    }
    if (os::SelectMs(&rd, nullptr, nullptr, wait_ms) <= 0) return false;
    for (const auto& p : polled)
        if (p.s != NVX_INVALID_SOCKET && NVX_FD_ISSET(p.s, &rd)) ReceiveFrom(p.s, p.way);
    return true;
}

void ListEngine::ReceiveFrom(NVX_SOCKET s, ProbeWay way) {
    uint8_t buf[kReceiveSize];
    for (int n = 0; n < kReceiveBurst && !Stopped(); ++n) {
        SockAddr16 from;
        int from_len = sizeof from.bytes;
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

// Our own echo reply: the identifier (a raw socket sees everyone's; a datagram
// socket's kernel checks it), the index and sequence of a target that waits, from
// that target's address, with a checksum that holds.
void ListEngine::OnIcmp(const uint8_t* buf, int len, const SockAddr16& from) {
    const size_t size = static_cast<size_t>(len);
    const bool raw = sockets_.icmp_way() == ProbeWay::kIcmpRaw;
    const size_t off = raw ? IcmpMessageOffset(buf, size) : 0;
    if (size - off < kListEchoSize) return;
    const uint8_t* msg = buf + off;
    if (msg[0] != kIcmpEchoReply) return;
    if (raw && Big16(msg + 4) != identifier_) return;
    int32_t i;
    uint64_t sent_us;
    std::memcpy(&i, msg + 8, 4);
    std::memcpy(&sent_us, msg + 12, 8);
    if (i < 0 || i >= run_.count || Big16(msg + 6) != static_cast<uint16_t>(i)) return;
    const ListTarget& t = targets_[i];
    // A target gone over to SNMP waits for SNMP's answer.
    if (!InLoop(t) || !IsIcmp(t.way) || t.phase == Phase::kDone || t.phase == Phase::kUnsent)
        return;
    if (from.addr_net() != t.addr.addr_net()) return;
    if (IcmpChecksum(msg, static_cast<uint16_t>(size - off)) != 0) return;
    const uint64_t now = GetMonotonicUs();
    Finish(i, NVX_PROBE_UP, now > sent_us ? now - sent_us : 0, 0);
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
