#include "sockets/inet_text.h"

#include <cstring>

#include "frame/portability.h"
#include "frame/text.h"
#include "sockets/byte_order.h"

namespace nvx {
namespace {

constexpr int kMaxParts = 4;

int DigitValue(char c, uint32_t base) {
    const int v = HexDigitValue(c);
    return (v >= 0 && static_cast<uint32_t>(v) < base) ? v : -1;
}

// One number in C notation at *p; advances *p past it. False when there is no number
// or it does not fit in 32 bits.
bool ParsePart(const char** p, uint32_t* value) {
    const char* s = *p;
    uint32_t base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    } else if (s[0] == '0') {
        base = 8;  // the leading 0 is itself an octal digit
    }
    if (DigitValue(*s, base) < 0) return false;
    uint64_t v = 0;
    for (int d; (d = DigitValue(*s, base)) >= 0; ++s) {
        v = v * base + static_cast<uint32_t>(d);
        if (v > 0xFFFFFFFFu) return false;
    }
    *value = static_cast<uint32_t>(v);
    *p = s;
    return true;
}

// Splits the text into its parts; the number of parts, or 0 when it is no address.
int SplitParts(const char* text, uint32_t parts[kMaxParts]) {
    const char* p = text;
    for (int n = 0; n < kMaxParts;) {
        if (!ParsePart(&p, &parts[n])) return 0;
        ++n;
        if (*p == '\0') return n;
        if (*p != '.') return 0;
        ++p;
    }
    return 0;  // a fifth part, or a dot after the fourth
}

}  // namespace

uint32_t ParseInetAddr(const char* text) {
    if (!text) return kInetNone;
    uint32_t parts[kMaxParts];
    const int n = SplitParts(text, parts);
    if (n == 0) return kInetNone;
    uint32_t host = 0;
    for (int i = 0; i < n - 1; ++i) {
        if (parts[i] > 0xFF) return kInetNone;
        host |= parts[i] << (24 - 8 * i);
    }
    // The last part fills the bytes the others left: 4, 3, 2 or 1 of them.
    const uint32_t last_max = 0xFFFFFFFFu >> (8 * (n - 1));
    if (parts[n - 1] > last_max) return kInetNone;
    return HostToNet32(host | parts[n - 1]);
}

void FormatInetAddr(uint32_t addr_net, char* buf, size_t size) {
    uint8_t b[4];
    std::memcpy(b, &addr_net, sizeof b);
    BoundedFormat(buf, size, "%u.%u.%u.%u", unsigned{b[0]}, unsigned{b[1]}, unsigned{b[2]},
                  unsigned{b[3]});
}

}  // namespace nvx
