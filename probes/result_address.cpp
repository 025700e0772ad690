#include "probes/result_address.h"

#include "frame/portability.h"
#include "nvx.h"
#include "sockets/inet6_text.h"

namespace nvx {

int32_t AddressKindOf(const RoundResult& r) {
    if (r.ipv6.is_ipv6()) return NVX_ADDRESS_IPV6;
    switch (r.addr.family()) {
        case kFamilyIpv4:
            return NVX_ADDRESS_IPV4;
        case kFamilyIpx:
            return NVX_ADDRESS_IPX;
        default:
            return NVX_ADDRESS_NONE;
    }
}

void AddressTextOf(const RoundResult& r, char* out, size_t size) {
    if (size == 0) return;
    out[0] = '\0';
    if (r.ipv6.is_ipv6()) {
        FormatNetAddress(r.ipv6, out, size);
        return;
    }
    const SockAddr16& addr = r.addr;
    const uint8_t* b = addr.bytes;
    if (addr.family() == kFamilyIpv4) {
        BoundedFormat(out, size, "%u.%u.%u.%u", b[4], b[5], b[6], b[7]);
    } else if (addr.family() == kFamilyIpx) {
        BoundedFormat(out, size, "%02X%02X%02X%02X.%02X%02X%02X%02X%02X%02X", b[2], b[3], b[4],
                      b[5], b[6], b[7], b[8], b[9], b[10], b[11]);
    }
}

}  // namespace nvx
