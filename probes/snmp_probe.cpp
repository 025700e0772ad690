// The SNMP get-next probe over a UDP socket the caller opened.
#include "frame/portability.h"
#include "nvx.h"
#include "probes/probe_exchange.h"
#include "probes/probes.h"
#include "probes/snmp_request.h"

namespace nvx {
namespace {

class SnmpProbe final : public ProbeKind {
  public:
    explicit SnmpProbe(const char* community) : length_(BuildSnmpGetNext(community, request_)) {}
    bool valid() const { return length_ > 0; }

    const uint8_t* Request() const override { return request_; }
    int RequestLength() const override { return length_; }
    // The time base is the send of the try that is answered.
    void AfterSend() override { sent_tick_ = GetTickMs(); }

    // The agent answers from the address it was asked at; its port is not compared,
    // so an agent that answers from another port of the same address still counts.
    bool Matches(const SockAddr16& sender, const SockAddr16& target) const override {
        return sender.addr_net() == target.addr_net();
    }
    uint32_t Elapsed(const uint8_t*, size_t) const override { return GetTickMs() - sent_tick_; }

  private:
    uint8_t request_[kSnmpRequestMax] = {};
    int length_;
    uint32_t sent_tick_ = 0;
};

}  // namespace

bool SnmpPing(NVX_SOCKET s, const char* community, const ProbeTarget& target, const uint8_t* mac,
              int tries, uint32_t timeout_ms, uint32_t* elapsed, ExchangeControl* control) {
    SnmpProbe probe(community);
    if (!probe.valid()) return false;
    return RunProbeExchange(s, target, mac, tries, timeout_ms, elapsed, probe, control);
}

}  // namespace nvx

extern "C" NVX_API int _NVX_snmpping(NVX_SOCKET s, const char* community, const char* text,
                                     const uint8_t* mac, int tries, uint32_t timeout_ms,
                                     uint32_t* elapsed) {
    return nvx::SnmpPing(s, community, nvx::MakeProbeTarget(nvx::kSnmpMethod, text), mac, tries,
                         timeout_ms, elapsed)
               ? 0
               : -1;
}
