// The ICMP echo probe over a raw socket the caller opened.
#include <atomic>
#include <cstring>

#include "frame/platform.h"
#include "frame/portability.h"
#include "nvx.h"
#include "probes/icmp_echo.h"
#include "probes/icmp_probe.h"
#include "probes/probe_exchange.h"
#include "probes/probes.h"

namespace nvx {
namespace {

// One counter gives both the identifier and the sequence number, so that they are
// equal in every request even when threads probe at once. The first probe gets 1.
std::atomic<uint16_t> g_echo_counter{0};

class IcmpProbe final : public ProbeKind {
  public:
    // With a socket to filter, that socket is told to drop the echo replies to other
    // identifiers than this probe's, once the identifier is known.
    explicit IcmpProbe(NVX_SOCKET filter = NVX_INVALID_SOCKET) : filter_(filter) {}

    const uint8_t* Request() const override { return request_; }
    int RequestLength() const override { return static_cast<int>(kEchoRequestSize); }

    void BeforeDrain() override {
        const uint16_t id_seq = NextEchoIdentifier();
        // A filter that cannot be attached leaves the socket as it was: the sender
        // rule still tells the reply apart, only the queue is not protected.
        if (filter_ != NVX_INVALID_SOCKET) os::FilterEchoReplies(filter_, id_seq, false);
        send_tick_ = GetTickMs();
        BuildEchoRequest(request_, id_seq, send_tick_);
    }

    bool Matches(const SockAddr16& sender, const SockAddr16& target) const override {
        return sender.addr_net() == target.addr_net();
    }

    // From the tick echoed in our own reply when it checks out, else from the send.
    uint32_t Elapsed(const uint8_t* reply, size_t len) const override {
        uint32_t base = send_tick_;
        uint32_t echoed;
        if (ReadEchoedTick(reply, len, request_, &echoed)) base = echoed;
        return GetTickMs() - base;
    }

  private:
    NVX_SOCKET filter_;
    uint8_t request_[kEchoRequestSize] = {};
    uint32_t send_tick_ = 0;
};

}  // namespace

uint16_t NextEchoIdentifier() {
    return static_cast<uint16_t>(g_echo_counter.fetch_add(1) + 1);
}

bool IcmpPingOwnReplies(NVX_SOCKET s, const ProbeTarget& target, const uint8_t* mac, int tries,
                        uint32_t timeout_ms, uint32_t* elapsed, ExchangeControl* control) {
    IcmpProbe probe(s);
    return RunProbeExchange(s, target, mac, tries, timeout_ms, elapsed, probe, control);
}

bool IcmpPing(NVX_SOCKET s, const ProbeTarget& target, const uint8_t* mac, int tries,
              uint32_t timeout_ms, uint32_t* elapsed, ExchangeControl* control) {
    IcmpProbe probe;
    return RunProbeExchange(s, target, mac, tries, timeout_ms, elapsed, probe, control);
}

}  // namespace nvx

extern "C" NVX_API int _NVX_icmpping(NVX_SOCKET s, const char* text, const uint8_t* mac, int tries,
                                     uint32_t timeout_ms, uint32_t* elapsed) {
    return nvx::IcmpPing(s, nvx::MakeProbeTarget(nvx::kIcmpMethod, text), mac, tries, timeout_ms,
                         elapsed)
               ? 0
               : -1;
}
