#include "traps/ber.h"

#include "nvx.h"

namespace nvx::ber {
namespace {

constexpr int kBindingDepth = 4;

// Every value in r sits at this depth.
int CheckLevel(Reader r, int depth, Shape* shape) {
    while (!r.empty()) {
        if (depth > NVX_SNMP_MAX_DEPTH) return NVX_SNMP_E_TOO_DEEP;
        Tlv v;
        if (int e = Next(&r, &v)) return e;
        if (v.tag & kConstructed) {
            // SNMPv1 and v2c bindings sit at depth 4: message, PDU, list, binding.
            if (depth == kBindingDepth) ++shape->bindings;
            if (int e = CheckLevel(Reader{v.value, v.value + v.length}, depth + 1, shape)) {
                return e;
            }
        } else if (v.tag == NVX_SNMP_OID) {
            shape->oid_ids += v.length + 1;
        }
    }
    return NVX_SNMP_OK;
}

}  // namespace

int ReadLongLength(Reader* r, uint8_t first, size_t* length) {
    if (first == kLongLength) return NVX_SNMP_E_INDEFINITE_LENGTH;
    if (first == kReservedLength) return NVX_SNMP_E_RESERVED_LENGTH;
    // Long form: leading zero bytes are allowed; the value may never pass what is
    // left, which also keeps the sum from overflowing.
    const size_t left_after = static_cast<size_t>(r->end - r->at);
    size_t bytes = first & 0x7F;
    if (bytes > left_after) return NVX_SNMP_E_TRUNCATED;
    size_t value = 0;
    for (; bytes > 0; --bytes) {
        value = value << 8 | *r->at++;
        if (value > left_after) return NVX_SNMP_E_LENGTH_PAST_END;
    }
    *length = value;
    return NVX_SNMP_OK;
}

int CheckStructure(const uint8_t* data, size_t size, Shape* shape) {
    Reader r{data, data + size};
    Tlv message;
    if (int e = Next(&r, &message)) return e;
    if (!r.empty()) return NVX_SNMP_E_TRAILING_BYTES;
    if (!(message.tag & kConstructed)) return NVX_SNMP_OK;
    return CheckLevel(Reader{message.value, message.value + message.length}, 2, shape);
}

namespace {

// One sub-identifier from p on; most are a single byte.
int SubId(const uint8_t*& p, const uint8_t* end, uint32_t* out) {
    uint8_t b = *p++;
    if (b < 0x80) {
        *out = b;
        return NVX_SNMP_OK;
    }
    if (b == 0x80) return NVX_SNMP_E_OID_BAD_SUBID;  // a leading zero group
    uint64_t id = b & 0x7F;
    do {
        if (p == end) return NVX_SNMP_E_OID_BAD_SUBID;
        b = *p++;
        id = id << 7 | (b & 0x7F);
        if (id > UINT32_MAX) return NVX_SNMP_E_OID_SUBID_TOO_LARGE;
    } while (b & 0x80);
    *out = static_cast<uint32_t>(id);
    return NVX_SNMP_OK;
}

}  // namespace

int Oid(const Tlv& v, uint32_t* ids, uint32_t* count) {
    if (v.length == 0) return NVX_SNMP_E_EMPTY_OID;
    const uint8_t* p = v.value;
    const uint8_t* const end = p + v.length;
    uint32_t first = 0;
    if (int e = SubId(p, end, &first)) return e;
    // The first sub-identifier is 40 * X + Y, X being 0, 1 or 2 (2 for 80 up).
    const uint32_t x = first < 80 ? first / 40 : 2;
    ids[0] = x;
    ids[1] = first - 40 * x;
    uint32_t n = 2;
    // Fewer bytes than the longest OID cannot make too many sub-identifiers.
    const bool may_be_too_long = v.length >= NVX_SNMP_MAX_OID_LENGTH;
    while (p < end) {
        if (may_be_too_long && n == NVX_SNMP_MAX_OID_LENGTH) return NVX_SNMP_E_OID_TOO_LONG;
        if (*p < 0x80) {
            ids[n++] = *p++;
        } else if (int e = SubId(p, end, &ids[n++])) {
            return e;
        }
    }
    *count = n;
    return NVX_SNMP_OK;
}

}  // namespace nvx::ber
