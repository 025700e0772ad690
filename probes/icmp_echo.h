// The ICMP echo request the probe sends and what it reads back from a reply.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nvx {

constexpr size_t kEchoRequestSize = 12;
constexpr uint8_t kIcmpEchoRequest = 8;
constexpr uint8_t kIcmpEchoReply = 0;

// The Internet checksum over count bytes, words taken in memory order, so that
// storing the result back in memory order is right on the wire on any host.
uint16_t IcmpChecksum(const void* bytes, uint16_t count);

// Type 8, code 0, identifier and sequence both id_seq (big-endian), the send tick in
// the host's own order, and the checksum over all 12 bytes.
void BuildEchoRequest(uint8_t out[kEchoRequestSize], uint16_t id_seq, uint32_t send_tick);

// Finds the ICMP message in a received datagram: after the IPv4 header when the first
// byte says version 4 (its length from the header-length nibble), else at byte 0.
// Returns the message's offset, or len when the header claims more than was received.
size_t IcmpMessageOffset(const uint8_t* dgram, size_t len);

// True when the datagram holds the echo reply to this very request (at least 32 bytes
// received, type 0, identifier and sequence equal, checksum of the first 12 message
// bytes 0); the echoed send tick is then stored in *echoed_tick.
bool ReadEchoedTick(const uint8_t* dgram, size_t len, const uint8_t request[kEchoRequestSize],
                    uint32_t* echoed_tick);

}  // namespace nvx
