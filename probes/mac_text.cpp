#include "probes/mac_text.h"

namespace nvx {

void BytesToHex(char* buf, const uint8_t* bytes, size_t count) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < count; ++i) {
        buf[2 * i] = kDigits[bytes[i] >> 4];
        buf[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    buf[2 * count] = '\0';
}

char* MacToText(char* buf, const uint8_t* mac) {
    for (size_t i = 0; i < kMacBytes; ++i) {
        BytesToHex(buf + 3 * i, mac + i, 1);
        buf[3 * i + 2] = '-';
    }
    buf[kMacTextSize - 1] = '\0';
    return buf;
}

bool IsAllZero(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

}  // namespace nvx
