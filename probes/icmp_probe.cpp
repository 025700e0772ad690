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
// Probes on raw sockets of their own running now in this process.
std::atomic<int> g_own_probes{0};

class IcmpProbe final : public ProbeKind {
  public:
    // With a socket of its own (raw), the probe takes no echo reply to another
    // identifier than its own, and has the socket drop them in the kernel (a queue
    // filled with them would drop this probe's answer) when others may send them:
    // at once while other probes of the process run, else once the first shows up.
    // Attaching that filter costs about twice the rest of a probe, and a probe alone
    // seldom sees another's reply.
    explicit IcmpProbe(NVX_SOCKET own = NVX_INVALID_SOCKET) : own_(own) {
        if (own_ != NVX_INVALID_SOCKET) g_own_probes.fetch_add(1);
    }
    ~IcmpProbe() override {
        if (own_ != NVX_INVALID_SOCKET) g_own_probes.fetch_sub(1);
    }
    IcmpProbe(const IcmpProbe&) = delete;
    IcmpProbe& operator=(const IcmpProbe&) = delete;

    const uint8_t* Request() const override { return request_; }
    int RequestLength() const override { return static_cast<int>(kEchoRequestSize); }

    void BeforeDrain() override {
        id_seq_ = NextEchoIdentifier();
        send_tick_ = GetTickMs();
        BuildEchoRequest(request_, id_seq_, send_tick_);
        if (own_ != NVX_INVALID_SOCKET && g_own_probes.load() > 1) Filter();
    }

    bool Matches(const SockAddr16& sender, const SockAddr16& target) const override {
        return sender.addr_net() == target.addr_net();
    }

    bool Screen(const uint8_t* reply, size_t len) override {
        if (own_ == NVX_INVALID_SOCKET) return true;
        const size_t off = IcmpMessageOffset(reply, len);
        if (len - off < 8 || reply[off] != kIcmpEchoReply) return true;  // judged by sender
        if (static_cast<uint16_t>(reply[off + 4] << 8 | reply[off + 5]) == id_seq_) return true;
        Filter();
        return false;
    }

    // From the tick echoed in our own reply when it checks out, else from the send.
    uint32_t Elapsed(const uint8_t* reply, size_t len) const override {
        uint32_t base = send_tick_;
        uint32_t echoed;
        if (ReadEchoedTick(reply, len, request_, &echoed)) base = echoed;
        return GetTickMs() - base;
    }

  private:
    // A filter that cannot be attached leaves the socket as it was: Screen still
    // tells the reply apart, only the queue is not protected.
    void Filter() {
        if (!filtered_) os::FilterEchoReplies(own_, id_seq_, false);
        filtered_ = true;
    }

    NVX_SOCKET own_;
    bool filtered_ = false;
    uint16_t id_seq_ = 0;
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
