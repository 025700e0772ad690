#include "probes/snmp_request.h"

#include <cstring>

namespace nvx {
namespace {
// GetNextRequest-PDU: request-id 0, error-status 0, error-index 0, one binding of the
// identifier 0.1 with a NULL value.
constexpr uint8_t kFixedPdu[] = {0xA1, 0x12, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01,
                                 0x00, 0x30, 0x07, 0x30, 0x05, 0x06, 0x01, 0x01, 0x05, 0x00};
static_assert(sizeof(kFixedPdu) == 20);
}  // namespace

int BuildSnmpGetNext(const char* community, uint8_t out[kSnmpRequestMax]) {
    if (!community) return -1;
    size_t len = std::strlen(community);
    if (len > kSnmpCommunityMax) return -1;
    const uint8_t head[] = {0x30, static_cast<uint8_t>(len + 25), 0x02, 0x01, 0x00,
                            0x04, static_cast<uint8_t>(len)};
    std::memcpy(out, head, sizeof head);
    std::memcpy(out + sizeof head, community, len);
    std::memcpy(out + sizeof head + len, kFixedPdu, sizeof kFixedPdu);
    return static_cast<int>(len + 27);
}

}  // namespace nvx
