// Reading X.690 basic encoding rules as SNMP uses them: definite lengths only, each
// checked against what holds it, so that no value is read past its end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nvx.h"

namespace nvx::ber {

// Tags SNMP messages use beyond the value types of nvx.h.
inline constexpr uint8_t kSequence = 0x30;
inline constexpr uint8_t kConstructed = 0x20;

// One tag-length-value: the tag byte and the value's bytes.
struct Tlv {
    uint8_t tag = 0;
    const uint8_t* value = nullptr;
    size_t length = 0;
};

// The bytes left to read within one value or message.
struct Reader {
    const uint8_t* at;
    const uint8_t* end;

    bool empty() const { return at == end; }
};

// How much room a decoded message needs at most, known from its structure alone.
struct Shape {
    size_t bindings = 0;  // constructed values where bindings sit
    size_t oid_ids = 0;   // sub-identifiers of every OID, at most
};

// Walks every value of a whole message, descending into each constructed one, so
// that the structure is known sound before any field is read: lengths, depth
// (NVX_SNMP_MAX_DEPTH), nothing after the message. Counts its shape on the way.
int CheckStructure(const uint8_t* data, size_t size, Shape* shape);

// Reads an OBJECT IDENTIFIER's sub-identifiers into ids (room for its length + 1,
// since the first encoded one stands for two), checking each.
int Oid(const Tlv& v, uint32_t* ids, uint32_t* count);

inline constexpr uint8_t kHighTagNumber = 0x1F;
inline constexpr uint8_t kLongLength = 0x80;
inline constexpr uint8_t kReservedLength = 0xFF;

int ReadLongLength(Reader* r, uint8_t first, size_t* length);

// Reads the next tag and length from r and steps past the value. NVX_SNMP_OK, or
// what is wrong: a high tag number counts as an unexpected tag (SNMP uses none).
inline int Next(Reader* r, Tlv* out) {
    if (r->end - r->at < 2) return NVX_SNMP_E_TRUNCATED;
    const uint8_t tag = r->at[0], first = r->at[1];
    r->at += 2;
    if ((tag & kHighTagNumber) == kHighTagNumber) return NVX_SNMP_E_UNEXPECTED_TAG;
    size_t length = first;
    if (first >= kLongLength) {
        if (int e = ReadLongLength(r, first, &length)) return e;
    }
    if (length > static_cast<size_t>(r->end - r->at)) return NVX_SNMP_E_LENGTH_PAST_END;
    out->tag = tag;
    out->value = r->at;
    out->length = length;
    r->at += length;
    return NVX_SNMP_OK;
}

// Next, and the tag must be this one; an empty reader means a missing field.
inline int Expect(Reader* r, uint8_t tag, Tlv* out) {
    if (r->empty()) return NVX_SNMP_E_MISSING_FIELD;
    if (int e = Next(r, out)) return e;
    return out->tag == tag ? NVX_SNMP_OK : NVX_SNMP_E_UNEXPECTED_TAG;
}

// The content of an INTEGER of at most max_bytes bytes, as a signed number.
inline int Signed(const Tlv& v, size_t max_bytes, int64_t* out) {
    if (v.length == 0) return NVX_SNMP_E_INTEGER_NOT_MINIMAL;
    if (v.length > max_bytes) return NVX_SNMP_E_INTEGER_TOO_LONG;
    // The first nine bits may not all be alike: that byte would be to spare.
    if (v.length > 1 && ((v.value[0] == 0 && !(v.value[1] & 0x80)) ||
                         (v.value[0] == 0xFF && (v.value[1] & 0x80)))) {
        return NVX_SNMP_E_INTEGER_NOT_MINIMAL;
    }
    uint64_t bits = v.value[0] & 0x80 ? ~uint64_t{0} : 0;
    for (size_t i = 0; i < v.length; ++i) bits = bits << 8 | v.value[i];
    *out = static_cast<int64_t>(bits);
    return NVX_SNMP_OK;
}

// The content of an unsigned type (Counter32 and the like: up to 5 bytes, the value
// below 2^32; Counter64: up to 9 bytes): negative values are out of range.
inline int Unsigned(const Tlv& v, size_t max_bytes, uint64_t max, uint64_t* out) {
    if (v.length == 0) return NVX_SNMP_E_INTEGER_NOT_MINIMAL;
    if (v.length > max_bytes) return NVX_SNMP_E_INTEGER_TOO_LONG;
    if (v.length > 1 && v.value[0] == 0 && !(v.value[1] & 0x80)) {
        return NVX_SNMP_E_INTEGER_NOT_MINIMAL;
    }
    if (v.value[0] & 0x80) return NVX_SNMP_E_OUT_OF_RANGE;
    // Nine bytes hold 64 bits only behind a leading zero.
    if (v.length > sizeof(uint64_t) && v.value[0] != 0) return NVX_SNMP_E_OUT_OF_RANGE;
    uint64_t value = 0;
    for (size_t i = 0; i < v.length; ++i) value = value << 8 | v.value[i];
    if (value > max) return NVX_SNMP_E_OUT_OF_RANGE;
    *out = value;
    return NVX_SNMP_OK;
}

}  // namespace nvx::ber
