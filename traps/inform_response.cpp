// The Response-PDU that acknowledges an inform: the inform's version, community,
// request id and variable bindings (copied as they came), error status and index 0.
#include <cstring>

#include "nvx.h"
#include "traps/ber.h"
#include "traps/decoded.h"

namespace nvx::snmp {
namespace {

size_t LengthSize(size_t length) {
    size_t n = 1;
    if (length >= 0x80) {
        for (size_t rest = length; rest; rest >>= 8) ++n;
    }
    return n;
}

size_t IntegerContentSize(int32_t value) {
    size_t n = 4;
    // Drop leading bytes while the next one carries the same sign (X.690 8.3.2).
    const auto v = static_cast<uint32_t>(value);
    while (n > 1) {
        const uint32_t top9 = (v >> (8 * n - 9)) & 0x1FF;
        if (top9 != 0 && top9 != 0x1FF) break;
        --n;
    }
    return n;
}

size_t TlvSize(size_t content) {
    return 1 + LengthSize(content) + content;
}

class Writer {
  public:
    Writer(uint8_t* at) : at_(at) {}
    uint8_t* at() const { return at_; }

    void Header(uint8_t tag, size_t length) {
        *at_++ = tag;
        if (length < 0x80) {
            *at_++ = static_cast<uint8_t>(length);
            return;
        }
        const size_t bytes = LengthSize(length) - 1;
        *at_++ = static_cast<uint8_t>(0x80 | bytes);
        for (size_t i = bytes; i > 0; --i) *at_++ = static_cast<uint8_t>(length >> (8 * (i - 1)));
    }
    void Integer(int32_t value) {
        const size_t n = IntegerContentSize(value);
        Header(NVX_SNMP_INTEGER, n);
        const auto v = static_cast<uint32_t>(value);
        for (size_t i = n; i > 0; --i) *at_++ = static_cast<uint8_t>(v >> (8 * (i - 1)));
    }
    void Bytes(const uint8_t* bytes, size_t size) {
        if (size) std::memcpy(at_, bytes, size);
        at_ += size;
    }

  private:
    uint8_t* at_;
};

}  // namespace

int EncodeInformResponse(const Decoded& inform, uint8_t* out, size_t room) {
    const NVX_SnmpMessage& m = inform.message;
    if (m.pdu_type != NVX_SNMP_PDU_INFORM) return -1;
    const size_t pdu =
        TlvSize(IntegerContentSize(m.request_id)) + 2 * TlvSize(1) + inform.bindings_ber_size;
    const size_t message =
        TlvSize(IntegerContentSize(m.version)) + TlvSize(m.community_length) + TlvSize(pdu);
    const size_t total = TlvSize(message);
    if (total > room) return -1;
    Writer w(out);
    w.Header(ber::kSequence, message);
    w.Integer(m.version);
    w.Header(NVX_SNMP_OCTET_STRING, m.community_length);
    w.Bytes(m.community, m.community_length);
    w.Header(NVX_SNMP_PDU_RESPONSE, pdu);
    w.Integer(m.request_id);
    w.Integer(0);
    w.Integer(0);
    w.Bytes(inform.bindings_ber, inform.bindings_ber_size);
    return static_cast<int>(w.at() - out);
}

}  // namespace nvx::snmp

extern "C" NVX_API int NVX_SnmpEncodeInformResponse(const NVX_SnmpMessage* inform, void* out,
                                                    int room) {
    if (!inform || !out || room < 0) return -1;
    return nvx::snmp::EncodeInformResponse(*nvx::snmp::DecodedOf(inform),
                                           static_cast<uint8_t*>(out), static_cast<size_t>(room));
}
