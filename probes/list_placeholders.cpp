#include "probes/list_placeholders.h"

#include "probes/icmp_probe.h"
#include "probes/list_sockets.h"
#include "probes/probe_exchange.h"
#include "probes/probes.h"
#include "sockets/owned_socket.h"

namespace nvx {
namespace {

// One way's probe of a placeholder target on a socket of its own; true when it
// answered. What was sent and the answer's time go to *control.
bool ProbeBy(const ListRun& run, ProbeWay way, int32_t i, ExchangeControl* control,
             RoundResult* r) {
    const NVX_SOCKET s = OpenWaySocket(way, &r->error);
    if (s == NVX_INVALID_SOCKET) {
        r->status = NVX_PROBE_NO_SOCKET;
        return false;
    }
    r->status = NVX_PROBE_DOWN;
    r->probe = ProbeKindOf(way);
    const uint8_t* mac = run.macs ? run.macs[i] : nullptr;
    const char* text = run.texts[i];
    const auto timeout_ms = static_cast<uint32_t>(run.timeout_us / 1000);
    uint32_t elapsed = 0;
    bool up = false;
    if (way == ProbeWay::kIcmpRaw) {
        up = IcmpPingOwnReplies(s, MakeProbeTarget(kIcmpMethod, text), mac, run.tries, timeout_ms,
                                &elapsed, control);
    } else if (way == ProbeWay::kIcmpDatagram) {
        up = IcmpPing(s, MakeProbeTarget(kIcmpMethod, text), mac, run.tries, timeout_ms, &elapsed,
                      control);
    } else if (way == ProbeWay::kSnmp) {
        up = SnmpPing(s, run.community, MakeProbeTarget(kSnmpMethod, text), mac, run.tries,
                      timeout_ms, &elapsed, control);
    }
    CloseOwnedSocket(s);
    return up;
}

void ProbeOne(const ListRun& run, ProbeWay way, ProbeWay fallback, int32_t i) {
    RoundResult& r = run.results[i];
    ExchangeControl control;
    control.stop = run.stop;
    bool up = ProbeBy(run, way, i, &control, &r);
    if (!up && fallback != ProbeWay::kNone && !run.stop->load(std::memory_order_relaxed))
        up = ProbeBy(run, fallback, i, &control, &r);
    r.sent = static_cast<uint32_t>(control.sent);
    if (up) {
        r.status = NVX_PROBE_UP;
        r.elapsed_us = control.elapsed_us;
    } else if (run.stop->load(std::memory_order_relaxed) && r.status == NVX_PROBE_DOWN) {
        // A stop cut its wait short: silence so far is no answer.
        r.status = NVX_PROBE_STOPPED;
    }
}

}  // namespace

PlaceholderProbes::~PlaceholderProbes() {
    Join();
}

bool PlaceholderProbes::Start(const OwnedArray<ListTarget>& targets, ProbeWay way,
                              ProbeWay fallback) {
    way_ = way;
    fallback_ = fallback;
    int32_t n = 0;
    for (int32_t i = 0; i < run_.count; ++i)
        n += targets[i].placeholder && targets[i].way != ProbeWay::kNone;
    if (n == 0) return true;
    if (!order_.Make(static_cast<size_t>(n))) return false;
    for (int32_t i = 0; i < run_.count; ++i)
        if (targets[i].placeholder && targets[i].way != ProbeWay::kNone) order_[count_++] = i;
    if (nvx::StartThread(&thread_, Thread, this, 0) != 0) inline_ = true;
    return true;
}

uint32_t PlaceholderProbes::Thread(void* self) {
    static_cast<PlaceholderProbes*>(self)->ProbeAll();
    return 0;
}

void PlaceholderProbes::ProbeAll() {
    while (probed_ < count_ && !run_.stop->load(std::memory_order_relaxed)) {
        const int32_t i = order_[probed_];
        ProbeOne(run_, way_, fallback_, i);
        ++probed_;
        produced_.store(probed_, std::memory_order_release);
    }
}

void PlaceholderProbes::Join() {
    if (thread_) {
        uint32_t code;
        nvx::JoinThread(&code, thread_);
        thread_ = nullptr;
    } else if (inline_) {
        inline_ = false;
        ProbeAll();
    }
}

}  // namespace nvx
