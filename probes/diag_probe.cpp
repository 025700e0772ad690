// The IPX diagnostic probe: two zero bytes to the diagnostic socket of a node.
#include <cstring>

#include "frame/portability.h"
#include "frame/text.h"
#include "nvx.h"
#include "probes/probe_exchange.h"
#include "probes/probes.h"

namespace nvx {
namespace {

class DiagProbe final : public ProbeKind {
  public:
    const uint8_t* Request() const override { return request_; }
    int RequestLength() const override { return sizeof request_; }
    void AfterDrain() override { base_tick_ = GetTickMs(); }

    // Any network and socket number: the node alone identifies the device.
    bool Matches(const SockAddr16& sender, const SockAddr16& target) const override {
        return std::memcmp(sender.bytes + 6, target.bytes + 6, 6) == 0;
    }
    uint32_t Elapsed(const uint8_t*, size_t) const override { return GetTickMs() - base_tick_; }

  private:
    uint8_t request_[2] = {0, 0};
    uint32_t base_tick_ = 0;
};

}  // namespace

bool IsAllOnesNetwork(const char* text) {
    static const char kRefused[] = "ffffffff.";
    for (size_t i = 0; i < sizeof kRefused - 1; ++i) {
        if (LowerAscii(text[i]) != kRefused[i]) return false;
    }
    return true;
}

bool DiagPing(NVX_SOCKET s, const ProbeTarget& target, const uint8_t* mac, int tries,
              uint32_t timeout_ms, uint32_t* elapsed) {
    if (!target.text.text || IsAllOnesNetwork(target.text.text)) return false;
    DiagProbe probe;
    return RunProbeExchange(s, target, mac, tries, timeout_ms, elapsed, probe);
}

}  // namespace nvx

extern "C" NVX_API int _NVX_diagping(NVX_SOCKET s, const char* text, const uint8_t* mac, int tries,
                                     uint32_t timeout_ms, uint32_t* elapsed) {
    return nvx::DiagPing(s, nvx::MakeProbeTarget(nvx::kDiagMethod, text), mac, tries, timeout_ms,
                         elapsed)
               ? 0
               : -1;
}
