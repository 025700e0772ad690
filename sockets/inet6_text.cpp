#include "sockets/inet6_text.h"

#include <cstring>

#include "frame/platform.h"
#include "frame/portability.h"
#include "frame/text.h"

namespace nvx {
namespace {

constexpr int kGroups = 8;
constexpr size_t kMaxZoneLength = 16;

// One decimal part 0-255 of a dotted IPv4 address, no leading zeros; advances *p.
bool ParseOctet(const char** p, const char* end, uint8_t* out) {
    const char* s = *p;
    unsigned v = 0;
    int digits = 0;
    while (s < end && IsDecimalDigit(*s) && digits < 4) {
        v = v * 10 + static_cast<unsigned>(*s - '0');
        ++s;
        ++digits;
    }
    if (digits == 0 || digits > 3 || v > 255 || (digits > 1 && **p == '0')) return false;
    *out = static_cast<uint8_t>(v);
    *p = s;
    return true;
}

// Exactly a.b.c.d from begin to end.
bool ParseDotted(const char* begin, const char* end, uint8_t out[4]) {
    const char* p = begin;
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && (p >= end || *p++ != '.')) return false;
        if (!ParseOctet(&p, end, &out[i])) return false;
    }
    return p == end;
}

// The address part (no zone) into 8 groups.
bool ParseGroups(const char* p, const char* end, uint8_t (&bytes)[16]) {
    uint16_t groups[kGroups] = {};
    int count = 0;
    int gap = -1;  // the group index where "::" stands
    if (end - p >= 2 && p[0] == ':' && p[1] == ':') {
        gap = 0;
        p += 2;
    } else if (p < end && *p == ':') {
        return false;  // a lone leading colon
    }
    while (p < end) {
        if (count == kGroups) return false;
        const char* start = p;
        unsigned v = 0;
        while (p < end && IsHexDigit(*p) && p - start < 5)
            v = v * 16 + static_cast<unsigned>(HexDigitValue(*p++));
        if (p < end && *p == '.') {
            // The last 32 bits as dotted IPv4: room for two groups, nothing after.
            uint8_t v4[4];
            if (count > kGroups - 2 || !ParseDotted(start, end, v4)) return false;
            groups[count++] = static_cast<uint16_t>(v4[0] << 8 | v4[1]);
            groups[count++] = static_cast<uint16_t>(v4[2] << 8 | v4[3]);
            p = end;
            break;
        }
        const auto digits = p - start;
        if (digits == 0 || digits > 4) return false;
        groups[count++] = static_cast<uint16_t>(v);
        if (p == end) break;
        if (*p != ':') return false;
        ++p;
        if (p < end && *p == ':') {
            if (gap >= 0) return false;  // a second "::"
            gap = count;
            ++p;
        } else if (p == end) {
            return false;  // a lone trailing colon
        }
    }
    if (gap < 0 && count != kGroups) return false;
    if (gap >= 0 && count >= kGroups) return false;  // "::" must stand for a group at least
    uint16_t full[kGroups] = {};
    const int tail = gap < 0 ? 0 : count - gap;
    const int head = gap < 0 ? count : gap;
    for (int i = 0; i < head; ++i) full[i] = groups[i];
    for (int i = 0; i < tail; ++i) full[kGroups - tail + i] = groups[head + i];
    for (int i = 0; i < kGroups; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(full[i] >> 8);
        bytes[2 * i + 1] = static_cast<uint8_t>(full[i] & 0xFF);
    }
    return true;
}

bool IsZoneNameChar(char c) {
    return IsAsciiLetter(c) || IsDecimalDigit(c) || c == '-' || c == '_' || c == '.';
}

// The zone after '%': a decimal interface index, or an interface name of this host.
bool ParseZone(const char* p, const char* end, uint32_t* scope_id) {
    const size_t len = static_cast<size_t>(end - p);
    if (len == 0 || len > kMaxZoneLength) return false;
    bool numeric = true;
    for (const char* q = p; q < end; ++q) {
        if (!IsZoneNameChar(*q)) return false;
        numeric = numeric && IsDecimalDigit(*q);
    }
    if (numeric) {
        uint64_t v = 0;
        for (const char* q = p; q < end; ++q) {
            v = v * 10 + static_cast<uint64_t>(*q - '0');
            if (v > 0xFFFFFFFFu) return false;
        }
        if (v == 0) return false;
        *scope_id = static_cast<uint32_t>(v);
        return true;
    }
    char name[kMaxZoneLength + 1];
    std::memcpy(name, p, len);
    name[len] = '\0';
    *scope_id = os::InterfaceIndex(name);
    return *scope_id != 0;
}

// The longest run of two or more zero groups, the first on a tie: its start and
// length (0 when none).
void LongestZeroRun(const uint16_t (&g)[kGroups], int* start, int* length) {
    *start = -1;
    *length = 0;
    for (int i = 0; i < kGroups;) {
        if (g[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < kGroups && g[j] == 0) ++j;
        if (j - i >= 2 && j - i > *length) {
            *start = i;
            *length = j - i;
        }
        i = j;
    }
}

// Appends to a fixed buffer, counting what would have been written.
struct TextOut {
    char* buf;
    size_t size;
    size_t len = 0;
    void Put(const char* text) {
        for (; *text; ++text, ++len) {
            if (len + 1 < size) buf[len] = *text;
        }
    }
    void Finish() {
        if (size > 0) buf[len < size ? len : size - 1] = '\0';
    }
};

void PutIpv6(const uint8_t (&b)[16], TextOut* out) {
    uint16_t g[kGroups];
    for (int i = 0; i < kGroups; ++i) g[i] = static_cast<uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
    const bool mapped = IsIpv4Mapped(b);
    const int hex_groups = mapped ? 6 : kGroups;
    int run = -1;
    int run_length = 0;
    LongestZeroRun(g, &run, &run_length);
    if (mapped) {
        run = 0;
        run_length = 5;
    }
    char part[8];
    for (int i = 0; i < hex_groups;) {
        if (i == run) {
            out->Put("::");
            i += run_length;
            continue;
        }
        if (i > 0 && i != run + run_length) out->Put(":");
        BoundedFormat(part, sizeof part, "%x", unsigned{g[i]});
        out->Put(part);
        ++i;
    }
    if (mapped) {
        out->Put(":");
        BoundedFormat(part, sizeof part, "%u.%u", unsigned{b[12]}, unsigned{b[13]});
        out->Put(part);
        BoundedFormat(part, sizeof part, ".%u.%u", unsigned{b[14]}, unsigned{b[15]});
        out->Put(part);
    }
}

}  // namespace

bool ParseInet6(const char* text, size_t len, uint8_t (&bytes)[16], uint32_t* scope_id) {
    if (!text) return false;
    const char* end = text + len;
    const char* percent = static_cast<const char*>(std::memchr(text, '%', len));
    uint32_t scope = 0;
    if (percent && !ParseZone(percent + 1, end, &scope)) return false;
    uint8_t parsed[16];
    if (!ParseGroups(text, percent ? percent : end, parsed)) return false;
    std::memcpy(bytes, parsed, sizeof parsed);
    *scope_id = scope;
    return true;
}

bool LooksLikeIpv6(const char* text) {
    return text && (text[0] == '[' || std::strchr(text, ':') != nullptr);
}

bool ParseIpLiteral(const char* text, NetAddress* out) {
    if (!text) return false;
    constexpr size_t kLimit = 128;
    size_t len = BoundedLength(text, kLimit);
    if (len == kLimit) return false;
    uint8_t v4[4];
    if (ParseDotted(text, text + len, v4)) {
        uint32_t addr_net;
        std::memcpy(&addr_net, v4, 4);
        *out = NetAddress::Ipv4(addr_net, 0);
        return true;
    }
    if (text[0] == '[') {
        if (len < 2 || text[len - 1] != ']') return false;
        ++text;
        len -= 2;
    }
    uint8_t bytes[16];
    uint32_t scope = 0;
    if (!ParseInet6(text, len, bytes, &scope)) return false;
    *out = NetAddress::Ipv6(bytes, scope, 0);
    return true;
}

size_t FormatNetAddress(const NetAddress& a, char* buf, size_t size) {
    TextOut out{buf, size};
    if (a.is_ipv4()) {
        char v4[16];
        BoundedFormat(v4, sizeof v4, "%u.%u.%u.%u", unsigned{a.bytes[0]}, unsigned{a.bytes[1]},
                      unsigned{a.bytes[2]}, unsigned{a.bytes[3]});
        out.Put(v4);
    } else if (a.is_ipv6()) {
        PutIpv6(a.bytes, &out);
        if (a.scope_id != 0) {
            char zone[kMaxZoneLength + 2] = "%";
            if (!os::InterfaceName(a.scope_id, zone + 1, sizeof zone - 1)) {
                BoundedFormat(zone, sizeof zone, "%%%u", unsigned{a.scope_id});
            }
            out.Put(zone);
        }
    }
    out.Finish();
    return out.len;
}

}  // namespace nvx
