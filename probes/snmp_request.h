// The SNMPv1 GetNextRequest for the object after 0.1, built by hand: only the
// community varies, everything from the PDU tag on is a fixed block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nvx {

constexpr size_t kSnmpRequestMax = 128;
// Every length is one short-form BER byte within the 128-byte message.
constexpr size_t kSnmpCommunityMax = 101;

// Writes the request into out (kSnmpRequestMax bytes) and returns its length
// (community length + 27), or -1 for a null community or one longer than 101 bytes.
int BuildSnmpGetNext(const char* community, uint8_t out[kSnmpRequestMax]);

}  // namespace nvx
