#include "probes/list_placeholders.h"

#include "probes/icmp_probe.h"
#include "probes/list_sockets.h"
#include "probes/probes.h"
#include "sockets/owned_socket.h"

namespace nvx {
namespace {

NVX_ProbeResult ProbeOne(const ListRun& run, ProbeWay way, int32_t i) {
    NVX_ProbeResult r{NVX_PROBE_DOWN, ProbeKindOf(way), 0, 0};
    const NVX_SOCKET s = OpenWaySocket(way, &r.error);
    if (s == NVX_INVALID_SOCKET) return NVX_ProbeResult{NVX_PROBE_NO_SOCKET, 0, 0, r.error};
    const uint8_t* mac = run.macs ? run.macs[i] : nullptr;
    const char* text = run.texts[i];
    uint32_t elapsed = 0;
    bool up = false;
    if (way == ProbeWay::kIcmpRaw) {
        up = IcmpPingOwnReplies(s, MakeProbeTarget(kIcmpMethod, text), mac, run.tries,
                                run.timeout_ms, &elapsed);
    } else if (way == ProbeWay::kIcmpDatagram) {
        up = IcmpPing(s, MakeProbeTarget(kIcmpMethod, text), mac, run.tries, run.timeout_ms,
                      &elapsed);
    } else if (way == ProbeWay::kSnmp) {
        up = SnmpPing(s, run.community, MakeProbeTarget(kSnmpMethod, text), mac, run.tries,
                      run.timeout_ms, &elapsed);
    }
    CloseOwnedSocket(s);
    if (up) {
        r.status = NVX_PROBE_UP;
        r.elapsed_ms = elapsed;
    }
    return r;
}

}  // namespace

PlaceholderProbes::~PlaceholderProbes() {
    Join();
}

bool PlaceholderProbes::Start(const OwnedArray<ListTarget>& targets, ProbeWay way) {
    way_ = way;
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
        run_.results[i] = ProbeOne(run_, way_, i);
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
