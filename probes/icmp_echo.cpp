#include "probes/icmp_echo.h"

#include <cstring>

namespace nvx {

uint16_t IcmpChecksum(const void* bytes, uint16_t count) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t sum = 0;
    size_t left = count;
    for (; left >= 2; left -= 2, p += 2) {
        uint16_t word;
        std::memcpy(&word, p, 2);
        sum += word;
    }
    if (left == 1) sum += *p;  // an unsigned byte, never sign-extended
    sum = (sum >> 16) + (sum & 0xFFFF);
    sum += sum >> 16;
    return static_cast<uint16_t>(~sum);
}

void BuildEchoRequest(uint8_t out[kEchoRequestSize], uint16_t id_seq, uint32_t send_tick) {
    out[0] = kIcmpEchoRequest;
    out[1] = 0;
    out[2] = out[3] = 0;
    out[4] = out[6] = static_cast<uint8_t>(id_seq >> 8);
    out[5] = out[7] = static_cast<uint8_t>(id_seq & 0xFF);
    std::memcpy(out + 8, &send_tick, 4);
    uint16_t sum = IcmpChecksum(out, kEchoRequestSize);
    std::memcpy(out + 2, &sum, 2);
}

size_t IcmpMessageOffset(const uint8_t* dgram, size_t len) {
    if (len == 0 || (dgram[0] >> 4) != 4) return 0;
    size_t header = static_cast<size_t>(dgram[0] & 0x0F) * 4;
    return header <= len ? header : len;
}

bool ReadEchoedTick(const uint8_t* dgram, size_t len, const uint8_t request[kEchoRequestSize],
                    uint32_t* echoed_tick) {
    if (len < 32) return false;
    size_t off = IcmpMessageOffset(dgram, len);
    if (len - off < kEchoRequestSize) return false;
    const uint8_t* msg = dgram + off;
    if (msg[0] != kIcmpEchoReply || std::memcmp(msg + 4, request + 4, 4) != 0) return false;
    if (IcmpChecksum(msg, kEchoRequestSize) != 0) return false;
    std::memcpy(echoed_tick, msg + 8, 4);
    return true;
}

}  // namespace nvx
