// What RawUdp's users share on every platform: finding free ports.
#include "raw_udp.h"

namespace nvx::sptest {

bool UdpPortFree(uint32_t addr, uint16_t port) {
    RawUdp probe(addr, port);
    return probe.ok();
}

uint16_t PickSharedPort() {
    for (int attempt = 0; attempt < 500; ++attempt) {
        RawUdp any(0, 0);
        if (!any.ok()) return 0;
        uint16_t p = any.port();
        if (p < 1024 || p >= 55536) continue;
        if (UdpPortFree(0, static_cast<uint16_t>(p + 10000))) return p;
    }
    return 0;
}

}  // namespace nvx::sptest
