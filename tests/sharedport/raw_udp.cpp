// What RawUdp's users share on every platform: finding free ports.
#include "raw_udp.h"

#include "support/net.h"

namespace nvx::sptest {

bool UdpPortFree(uint32_t addr, uint16_t port) {
    RawUdp probe(addr, port);
    return probe.ok();
}

uint16_t PickSharedPort() {
    return test::FreePortPair(test::kDatagram, 10000);
}

}  // namespace nvx::sptest
