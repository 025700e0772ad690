// SNMP messages as a trap receiver gets them, any bytes from anyone, through the
// exported decoder. Checks what a caller relies on beyond "no crash": a result is
// the record or a named failure, never both; a decoded message's community is the
// bytes at its offset; every OID holds 2 to 128 sub-identifiers and every value one
// of the known types; no strict prefix of a decoded message decodes (every length is
// checked against what holds it); and an inform's response is itself well formed.
#include <cstdint>
#include <cstring>
#include <vector>

#include "nvx.h"
#include "support/check.h"

namespace {

bool KnownType(uint32_t t) {
    switch (t) {
        case NVX_SNMP_INTEGER:
        case NVX_SNMP_OCTET_STRING:
        case NVX_SNMP_NULL:
        case NVX_SNMP_OID:
        case NVX_SNMP_IPADDRESS:
        case NVX_SNMP_COUNTER32:
        case NVX_SNMP_GAUGE32:
        case NVX_SNMP_TIMETICKS:
        case NVX_SNMP_OPAQUE:
        case NVX_SNMP_COUNTER64:
        case NVX_SNMP_NO_SUCH_OBJECT:
        case NVX_SNMP_NO_SUCH_INSTANCE:
        case NVX_SNMP_END_OF_MIB_VIEW:
            return true;
        default:
            return false;
    }
}

void CheckOid(const NVX_SnmpOid& oid) {
    NVX_FUZZ_CHECK(oid.count >= 2 && oid.count <= NVX_SNMP_MAX_OID_LENGTH + 2);
    NVX_FUZZ_CHECK(oid.ids[0] <= 2);
    volatile uint32_t last = oid.ids[oid.count - 1];  // within its room (ASan)
    (void)last;
}

void CheckMessage(const NVX_SnmpMessage& m, const uint8_t* data, size_t size) {
    NVX_FUZZ_CHECK(m.version == NVX_SNMP_VERSION_1 || m.version == NVX_SNMP_VERSION_2C ||
                   m.version == NVX_SNMP_VERSION_3);
    if (m.version == NVX_SNMP_VERSION_3) {
        NVX_FUZZ_CHECK(m.pdu_type == NVX_SNMP_PDU_NONE && m.binding_count == 0);
        return;
    }
    NVX_FUZZ_CHECK(size_t{m.community_offset} + m.community_length <= size);
    NVX_FUZZ_CHECK(std::memcmp(m.community, data + m.community_offset, m.community_length) == 0);
    CheckOid(m.trap_oid);
    if (m.version == NVX_SNMP_VERSION_1) {
        NVX_FUZZ_CHECK(m.pdu_type == NVX_SNMP_PDU_TRAP_V1);
        NVX_FUZZ_CHECK(m.generic_trap >= 0 && m.generic_trap <= 6);
        CheckOid(m.enterprise);
    } else {
        NVX_FUZZ_CHECK(m.pdu_type == NVX_SNMP_PDU_TRAP_V2 || m.pdu_type == NVX_SNMP_PDU_INFORM);
        NVX_FUZZ_CHECK(m.binding_count >= 2);
    }
    for (uint32_t i = 0; i < m.binding_count; ++i) {
        const NVX_SnmpBinding& b = m.bindings[i];
        CheckOid(b.oid);
        NVX_FUZZ_CHECK(KnownType(b.value.type));
        if (b.value.type == NVX_SNMP_OID) CheckOid(b.value.oid);
        if (b.value.type == NVX_SNMP_IPADDRESS) NVX_FUZZ_CHECK(b.value.length == 4);
        if (b.value.length) NVX_FUZZ_CHECK(b.value.length <= size);
        if (b.value.type == NVX_SNMP_COUNTER32 || b.value.type == NVX_SNMP_GAUGE32 ||
            b.value.type == NVX_SNMP_TIMETICKS) {
            NVX_FUZZ_CHECK(b.value.number <= UINT32_MAX);
        }
    }
}

void CheckResponse(const NVX_SnmpMessage& m, size_t size) {
    std::vector<uint8_t> out(size + 32);
    const int n = NVX_SnmpEncodeInformResponse(&m, out.data(), static_cast<int>(out.size()));
    NVX_FUZZ_CHECK((n > 0) == (m.pdu_type == NVX_SNMP_PDU_INFORM));
    if (n <= 0) return;
    NVX_SnmpMessage* response = nullptr;
    // A Response-PDU is well framed to the decoder, only no notification.
    NVX_FUZZ_CHECK(NVX_SnmpDecode(out.data(), n, &response) == NVX_SNMP_E_NOT_A_NOTIFICATION);
    NVX_FUZZ_CHECK(response == nullptr);
    NVX_FUZZ_CHECK(NVX_SnmpEncodeInformResponse(&m, out.data(), n - 1) == -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65535) return 0;
    NVX_SnmpMessage* m = nullptr;
    const int result = NVX_SnmpDecode(data, static_cast<int>(size), &m);
    NVX_FUZZ_CHECK(result >= NVX_SNMP_OK && result <= NVX_SNMP_E_NO_MEMORY);
    NVX_FUZZ_CHECK((result == NVX_SNMP_OK) == (m != nullptr));
    NVX_FUZZ_CHECK(std::strcmp(NVX_SnmpResultText(result), "unknown result") != 0);
    if (!m) return 0;
    CheckMessage(*m, data, size);
    CheckResponse(*m, size);
    NVX_SnmpRelease(m);
    for (size_t cut = 0; cut < size; cut += 1 + size / 16) {
        NVX_FUZZ_CHECK(NVX_SnmpDecode(data, static_cast<int>(cut), &m) != NVX_SNMP_OK);
        NVX_FUZZ_CHECK(m == nullptr);
    }
    return 0;
}

// The decoder works before start-up and needs nothing set up.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    return 0;
}
