// Reading X.690 basic encoding rules as SNMP uses them: definite lengths only, each
// checked against what holds it, so that no value is read past its end.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Reads the next tag and length from r and steps past the value. NVX_SNMP_OK, or
// what is wrong: a high tag number counts as an unexpected tag (SNMP uses none).
int Next(Reader* r, Tlv* out);
// Next, and the tag must be this one; an empty reader means a missing field.
int Expect(Reader* r, uint8_t tag, Tlv* out);
// Walks every value of a whole message, descending into each constructed one, so
// that the structure is known sound before any field is read: lengths, depth
// (NVX_SNMP_MAX_DEPTH), nothing after the message.
int CheckStructure(const uint8_t* data, size_t size);

// The content of an INTEGER of at most max_bytes bytes, as a signed number.
int Signed(const Tlv& v, size_t max_bytes, int64_t* out);
// The content of an unsigned type (Counter32 and the like: up to 5 bytes, the value
// below 2^32; Counter64: up to 9 bytes): negative values are out of range.
int Unsigned(const Tlv& v, size_t max_bytes, uint64_t max, uint64_t* out);
// Counts the sub-identifiers of an OBJECT IDENTIFIER, checking each: the first
// encoded one stands for two.
int OidLength(const Tlv& v, uint32_t* count);
// Writes the sub-identifiers of a value OidLength has accepted.
void OidIds(const Tlv& v, uint32_t* ids);

}  // namespace nvx::ber
