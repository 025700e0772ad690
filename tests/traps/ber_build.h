// SNMP messages built byte by byte for the decoder's tests: each helper gives the
// whole tag-length-value, so that a case reads like the message it is.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace nvx::test::ber {

using Bytes = std::string;

inline Bytes Length(size_t n) {
    if (n < 0x80) return Bytes(1, static_cast<char>(n));
    Bytes digits;
    for (size_t rest = n; rest; rest >>= 8) digits.insert(digits.begin(), static_cast<char>(rest));
    return Bytes(1, static_cast<char>(0x80 | digits.size())) + digits;
}
inline Bytes Tlv(uint8_t tag, const Bytes& content) {
    return Bytes(1, static_cast<char>(tag)) + Length(content.size()) + content;
}
inline Bytes Raw(std::initializer_list<uint8_t> bytes) {
    return Bytes(bytes.begin(), bytes.end());
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all += p;
    return all;
}
inline Bytes Seq(std::initializer_list<Bytes> parts) {
    return Tlv(0x30, Cat(parts));
}
// Minimal two's complement, as a sender should write it.
inline Bytes IntContent(int64_t v) {
    Bytes b;
    for (int i = 7; i >= 0; --i) b += static_cast<char>(static_cast<uint64_t>(v) >> (8 * i));
    while (b.size() > 1 && ((b[0] == 0 && !(b[1] & 0x80)) ||
                            (static_cast<uint8_t>(b[0]) == 0xFF && (b[1] & 0x80)))) {
        b.erase(0, 1);
    }
    return b;
}
inline Bytes UnsignedContent(uint64_t v) {
    Bytes b(1, '\0');
    for (int i = 7; i >= 0; --i) b += static_cast<char>(v >> (8 * i));
    while (b.size() > 1 && b[0] == 0 && !(b[1] & 0x80)) b.erase(0, 1);
    return b;
}
inline Bytes Int(int64_t v) {
    return Tlv(0x02, IntContent(v));
}
inline Bytes Unsigned(uint8_t tag, uint64_t v) {
    return Tlv(tag, UnsignedContent(v));
}
inline Bytes Str(const Bytes& s) {
    return Tlv(0x04, s);
}
inline Bytes SubId(uint64_t id) {
    Bytes b(1, static_cast<char>(id & 0x7F));
    for (id >>= 7; id; id >>= 7) b.insert(b.begin(), static_cast<char>(0x80 | (id & 0x7F)));
    return b;
}
inline Bytes OidContent(std::initializer_list<uint64_t> ids) {
    auto it = ids.begin();
    const uint64_t x = *it++;
    const uint64_t y = it == ids.end() ? 0 : *it++;
    Bytes b = SubId(40 * x + y);
    for (; it != ids.end(); ++it) b += SubId(*it);
    return b;
}
inline Bytes Oid(std::initializer_list<uint64_t> ids) {
    return Tlv(0x06, OidContent(ids));
}
inline Bytes Bind(const Bytes& oid, const Bytes& value) {
    return Seq({oid, value});
}

inline const Bytes kUptime = Oid({1, 3, 6, 1, 2, 1, 1, 3, 0});
inline const Bytes kTrapOid = Oid({1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0});

// An SNMPv2c notification (0xA7 trap, 0xA6 inform) led by its two header bindings.
inline Bytes V2(uint8_t pdu, const Bytes& community, int32_t request_id, const Bytes& more) {
    const Bytes list =
        Tlv(0x30, Cat({Bind(kUptime, Unsigned(0x43, 1234)),
                       Bind(kTrapOid, Oid({1, 3, 6, 1, 4, 1, 8072, 2, 3, 0, 1})), more}));
    return Seq({Int(1), Str(community), Tlv(pdu, Cat({Int(request_id), Int(0), Int(0), list}))});
}

}  // namespace nvx::test::ber
