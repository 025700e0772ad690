// The one allocation behind an NVX_SnmpMessage: the public record first, then what
// the inform response needs, the bindings, the sub-identifiers and a copy of the
// bytes decoded, which every pointer of the record points into.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nvx.h"

namespace nvx::snmp {

struct Decoded {
    NVX_SnmpMessage message;  // first: the record callers hold is this block
    // The variable-bindings sequence, tag and length included, within the copy.
    const uint8_t* bindings_ber = nullptr;
    size_t bindings_ber_size = 0;
};

inline const Decoded* DecodedOf(const NVX_SnmpMessage* m) {
    return reinterpret_cast<const Decoded*>(m);
}

// Decodes data into a new block: NVX_SNMP_OK with *out, or the result naming what is
// wrong (NVX_SNMP_E_NO_MEMORY included), *out null.
int DecodeMessage(const uint8_t* data, size_t size, Decoded** out);
void ReleaseDecoded(Decoded* d);

}  // namespace nvx::snmp

namespace nvx::snmp {

// Writes the response to an inform into out: its length, or -1 when d is no inform
// or room is too small.
int EncodeInformResponse(const Decoded& d, uint8_t* out, size_t room);

}  // namespace nvx::snmp
