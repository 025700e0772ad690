#include "traps/ber.h"

#include "nvx.h"

namespace nvx::ber {
namespace {

constexpr uint8_t kHighTagNumber = 0x1F;
constexpr uint8_t kLongLength = 0x80;
constexpr uint8_t kReservedLength = 0xFF;

int ReadLength(Reader* r, size_t* length) {
    if (r->empty()) return NVX_SNMP_E_TRUNCATED;
    const uint8_t first = *r->at++;
    if (first < kLongLength) {
        *length = first;
    } else if (first == kLongLength) {
        return NVX_SNMP_E_INDEFINITE_LENGTH;
    } else if (first == kReservedLength) {
        return NVX_SNMP_E_RESERVED_LENGTH;
    } else {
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
    }
    if (*length > static_cast<size_t>(r->end - r->at)) return NVX_SNMP_E_LENGTH_PAST_END;
    return NVX_SNMP_OK;
}

// Every value in r sits at this depth.
int CheckLevel(Reader r, int depth) {
    while (!r.empty()) {
        if (depth > NVX_SNMP_MAX_DEPTH) return NVX_SNMP_E_TOO_DEEP;
        Tlv v;
        if (int e = Next(&r, &v)) return e;
        if (v.tag & kConstructed) {
            if (int e = CheckLevel(Reader{v.value, v.value + v.length}, depth + 1)) return e;
        }
    }
    return NVX_SNMP_OK;
}

}  // namespace

int Next(Reader* r, Tlv* out) {
    if (r->empty()) return NVX_SNMP_E_TRUNCATED;
    const uint8_t tag = *r->at++;
    if ((tag & kHighTagNumber) == kHighTagNumber) return NVX_SNMP_E_UNEXPECTED_TAG;
    size_t length = 0;
    if (int e = ReadLength(r, &length)) return e;
    out->tag = tag;
    out->value = r->at;
    out->length = length;
    r->at += length;
    return NVX_SNMP_OK;
}

int Expect(Reader* r, uint8_t tag, Tlv* out) {
    if (r->empty()) return NVX_SNMP_E_MISSING_FIELD;
    if (int e = Next(r, out)) return e;
    return out->tag == tag ? NVX_SNMP_OK : NVX_SNMP_E_UNEXPECTED_TAG;
}

int CheckStructure(const uint8_t* data, size_t size) {
    Reader r{data, data + size};
    Tlv message;
    if (int e = Next(&r, &message)) return e;
    if (!r.empty()) return NVX_SNMP_E_TRAILING_BYTES;
    if (!(message.tag & kConstructed)) return NVX_SNMP_OK;
    return CheckLevel(Reader{message.value, message.value + message.length}, 2);
}

int Signed(const Tlv& v, size_t max_bytes, int64_t* out) {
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

int Unsigned(const Tlv& v, size_t max_bytes, uint64_t max, uint64_t* out) {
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

int OidLength(const Tlv& v, uint32_t* count) {
    if (v.length == 0) return NVX_SNMP_E_EMPTY_OID;
    uint32_t n = 0;
    size_t i = 0;
    while (i < v.length) {
        if (v.value[i] == 0x80) return NVX_SNMP_E_OID_BAD_SUBID;
        uint64_t id = 0;
        for (;;) {
            if (i == v.length) return NVX_SNMP_E_OID_BAD_SUBID;
            const uint8_t b = v.value[i++];
            id = id << 7 | (b & 0x7F);
            if (id > UINT32_MAX) return NVX_SNMP_E_OID_SUBID_TOO_LARGE;
            if (!(b & 0x80)) break;
        }
        n += n == 0 ? 2 : 1;
        if (n > NVX_SNMP_MAX_OID_LENGTH) return NVX_SNMP_E_OID_TOO_LONG;
    }
    *count = n;
    return NVX_SNMP_OK;
}

void OidIds(const Tlv& v, uint32_t* ids) {
    size_t n = 0;
    uint32_t id = 0;
    for (size_t i = 0; i < v.length; ++i) {
        id = id << 7 | (v.value[i] & 0x7F);
        if (v.value[i] & 0x80) continue;
        if (n == 0) {
            // The first sub-identifier is 40 * X + Y, X being 0, 1 or 2 (2 for 80 up).
            const uint32_t x = id < 80 ? id / 40 : 2;
            ids[n++] = x;
            ids[n++] = id - 40 * x;
        } else {
            ids[n++] = id;
        }
        id = 0;
    }
}

}  // namespace nvx::ber
