// Decoding a notification message: the structure check sizes one allocation for the
// most the message can hold, and one pass reads every field into it.
#include <cstring>
#include <iterator>
#include <new>

#include "frame/alloc.h"
#include "traps/ber.h"
#include "traps/decoded.h"

namespace nvx::snmp {
namespace {

using ber::Reader;
using ber::Tlv;

constexpr size_t kIntegerBytes = 4;
constexpr size_t kCounter32Bytes = 5;  // a leading zero and four bytes
constexpr size_t kCounter64Bytes = 9;
constexpr uint32_t kIpv4Bytes = 4;
constexpr int64_t kMinMaxSize = 484;  // the smallest message size an SNMPv3 engine takes
constexpr int32_t kUserSecurityModel = 3;
constexpr uint32_t kFlagAuth = 1;
constexpr uint32_t kFlagPriv = 2;
constexpr int32_t kEnterpriseSpecific = 6;

constexpr uint32_t kSysUpTime0[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
constexpr uint32_t kSnmpTrapOid0[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
constexpr uint32_t kSnmpTraps[] = {1, 3, 6, 1, 6, 3, 1, 1, 5};

// Where the decode puts what it finds: room the structure check has sized.
class Builder {
  public:
    Builder(NVX_SnmpMessage* message, NVX_SnmpBinding* bindings, uint32_t* ids)
        : message_(message), bindings_(bindings), ids_(ids) {}

    NVX_SnmpMessage* message() { return message_; }
    NVX_SnmpBinding* NewBinding() {
        NVX_SnmpBinding* b = &bindings_[binding_count_++];
        *b = NVX_SnmpBinding{};
        return b;
    }
    // Room for n sub-identifiers from the next free one; Take keeps those used.
    uint32_t* Room() { return ids_ + id_count_; }
    void Take(uint32_t n) { id_count_ += n; }
    const NVX_SnmpBinding* Bindings() const { return bindings_; }

  private:
    NVX_SnmpMessage* message_;
    NVX_SnmpBinding* bindings_;
    uint32_t* ids_;
    size_t binding_count_ = 0;
    size_t id_count_ = 0;
};

Reader Inside(const Tlv& v) {
    return Reader{v.value, v.value + v.length};
}

int Integer(Reader* r, int64_t min, int32_t* out) {
    Tlv v;
    int64_t value = 0;
    if (int e = ber::Expect(r, NVX_SNMP_INTEGER, &v)) return e;
    if (int e = ber::Signed(v, kIntegerBytes, &value)) return e;
    if (value < min) return NVX_SNMP_E_OUT_OF_RANGE;
    *out = static_cast<int32_t>(value);
    return NVX_SNMP_OK;
}

int Bytes(Reader* r, const uint8_t** bytes, uint32_t* length) {
    Tlv v;
    if (int e = ber::Expect(r, NVX_SNMP_OCTET_STRING, &v)) return e;
    *bytes = v.value;
    *length = static_cast<uint32_t>(v.length);
    return NVX_SNMP_OK;
}

int OidValue(const Tlv& v, Builder* b, NVX_SnmpOid* out, uint32_t extra = 0) {
    uint32_t count = 0;
    uint32_t* ids = b->Room();
    if (int e = ber::Oid(v, ids, &count)) return e;
    b->Take(count + extra);
    *out = NVX_SnmpOid{ids, count};
    return NVX_SNMP_OK;
}

int Oid(Reader* r, Builder* b, NVX_SnmpOid* out, uint32_t extra = 0) {
    Tlv v;
    if (int e = ber::Expect(r, NVX_SNMP_OID, &v)) return e;
    return OidValue(v, b, out, extra);
}

int Empty(const Tlv& v) {
    return v.length == 0 ? NVX_SNMP_OK : NVX_SNMP_E_BAD_VALUE_LENGTH;
}

int Value(const Tlv& v, Builder* b, NVX_SnmpValue* out) {
    out->type = v.tag;
    switch (v.tag) {
        case NVX_SNMP_INTEGER: {
            int64_t value = 0;
            if (int e = ber::Signed(v, kIntegerBytes, &value)) return e;
            out->integer = static_cast<int32_t>(value);
            return NVX_SNMP_OK;
        }
        case NVX_SNMP_IPADDRESS:
            if (v.length != kIpv4Bytes) return NVX_SNMP_E_BAD_VALUE_LENGTH;
            [[fallthrough]];
        case NVX_SNMP_OCTET_STRING:
        case NVX_SNMP_OPAQUE:
            out->bytes = v.value;
            out->length = static_cast<uint32_t>(v.length);
            return NVX_SNMP_OK;
        case NVX_SNMP_OID:
            return OidValue(v, b, &out->oid);
        case NVX_SNMP_COUNTER32:
        case NVX_SNMP_GAUGE32:
        case NVX_SNMP_TIMETICKS:
            return ber::Unsigned(v, kCounter32Bytes, UINT32_MAX, &out->number);
        case NVX_SNMP_COUNTER64:
            return ber::Unsigned(v, kCounter64Bytes, UINT64_MAX, &out->number);
        case NVX_SNMP_NULL:
        case NVX_SNMP_NO_SUCH_OBJECT:
        case NVX_SNMP_NO_SUCH_INSTANCE:
        case NVX_SNMP_END_OF_MIB_VIEW:
            return Empty(v);
        default:
            return NVX_SNMP_E_UNEXPECTED_TAG;
    }
}

int Binding(Reader* list, Builder* b, const NVX_SnmpBinding** out) {
    Tlv seq;
    if (int e = ber::Expect(list, ber::kSequence, &seq)) return e;
    Reader r = Inside(seq);
    NVX_SnmpBinding* binding = b->NewBinding();
    *out = binding;
    if (r.empty()) return NVX_SNMP_E_INCOMPLETE_BINDING;
    if (int e = Oid(&r, b, &binding->oid)) return e;
    if (r.empty()) return NVX_SNMP_E_INCOMPLETE_BINDING;
    Tlv value;
    if (int e = ber::Next(&r, &value)) return e;
    if (int e = Value(value, b, &binding->value)) return e;
    return r.empty() ? NVX_SNMP_OK : NVX_SNMP_E_TRAILING_BYTES;
}

template <size_t N>
bool Is(const NVX_SnmpOid& oid, const uint32_t (&ids)[N]) {
    return oid.count == N && std::memcmp(oid.ids, ids, sizeof ids) == 0;
}

// The first two bindings of an SNMPv2 notification say when and what it is; each is
// looked at as soon as it is read.
int HeaderBinding(size_t index, const NVX_SnmpBinding& b, NVX_SnmpMessage* m) {
    if (index == 0) {
        if (!Is(b.oid, kSysUpTime0) || b.value.type != NVX_SNMP_TIMETICKS) {
            return NVX_SNMP_E_NO_TRAP_OID;
        }
        m->uptime = static_cast<uint32_t>(b.value.number);
    } else if (index == 1) {
        if (!Is(b.oid, kSnmpTrapOid0) || b.value.type != NVX_SNMP_OID) {
            return NVX_SNMP_E_NO_TRAP_OID;
        }
        m->trap_oid = b.value.oid;
    }
    return NVX_SNMP_OK;
}

int Bindings(Reader* pdu, Builder* b, Decoded* d, bool v2_header) {
    const uint8_t* start = pdu->at;
    Tlv list;
    if (int e = ber::Expect(pdu, ber::kSequence, &list)) return e;
    if (!pdu->empty()) return NVX_SNMP_E_TRAILING_BYTES;
    d->bindings_ber = start;
    d->bindings_ber_size = static_cast<size_t>(pdu->at - start);
    NVX_SnmpMessage* m = b->message();
    size_t count = 0;
    for (Reader r = Inside(list); !r.empty(); ++count) {
        const NVX_SnmpBinding* binding = nullptr;
        if (int e = Binding(&r, b, &binding)) return e;
        if (v2_header) {
            if (int e = HeaderBinding(count, *binding, m)) return e;
        }
    }
    if (v2_header && count < 2) return NVX_SNMP_E_NO_TRAP_OID;
    m->binding_count = static_cast<uint32_t>(count);
    m->bindings = count ? b->Bindings() : nullptr;
    return NVX_SNMP_OK;
}

int NotificationV2(Reader* r, Builder* b, Decoded* d) {
    NVX_SnmpMessage* m = b->message();
    // A notification's error fields carry nothing; any value is read past.
    int32_t error_status = 0, error_index = 0;
    if (int e = Integer(r, INT32_MIN, &m->request_id)) return e;
    if (int e = Integer(r, INT32_MIN, &error_status)) return e;
    if (int e = Integer(r, INT32_MIN, &error_index)) return e;
    return Bindings(r, b, d, true);
}

void V1TrapOid(const NVX_SnmpOid& enterprise, int32_t generic, int32_t specific, NVX_SnmpMessage* m,
               uint32_t* room) {
    if (generic == kEnterpriseSpecific) {
        // The enterprise's room has two sub-identifiers more for this.
        auto* ids = const_cast<uint32_t*>(enterprise.ids);
        ids[enterprise.count] = 0;
        ids[enterprise.count + 1] = static_cast<uint32_t>(specific);
        m->trap_oid = NVX_SnmpOid{enterprise.ids, enterprise.count + 2};
        return;
    }
    std::memcpy(room, kSnmpTraps, sizeof kSnmpTraps);
    room[std::size(kSnmpTraps)] = static_cast<uint32_t>(generic + 1);
    m->trap_oid = NVX_SnmpOid{room, static_cast<uint32_t>(std::size(kSnmpTraps) + 1)};
}

int TrapV1(Reader* r, Builder* b, Decoded* d) {
    NVX_SnmpMessage* m = b->message();
    if (int e = Oid(r, b, &m->enterprise, 2)) return e;
    Tlv agent;
    if (int e = ber::Expect(r, NVX_SNMP_IPADDRESS, &agent)) return e;
    if (agent.length != kIpv4Bytes) return NVX_SNMP_E_BAD_VALUE_LENGTH;
    std::memcpy(m->agent_address, agent.value, kIpv4Bytes);
    if (int e = Integer(r, 0, &m->generic_trap)) return e;
    if (m->generic_trap > kEnterpriseSpecific) return NVX_SNMP_E_OUT_OF_RANGE;
    if (int e = Integer(r, INT32_MIN, &m->specific_trap)) return e;
    Tlv stamp;
    uint64_t ticks = 0;
    if (int e = ber::Expect(r, NVX_SNMP_TIMETICKS, &stamp)) return e;
    if (int e = ber::Unsigned(stamp, kCounter32Bytes, UINT32_MAX, &ticks)) return e;
    m->uptime = static_cast<uint32_t>(ticks);
    uint32_t* room = b->Room();
    b->Take(static_cast<uint32_t>(std::size(kSnmpTraps) + 1));
    V1TrapOid(m->enterprise, m->generic_trap, m->specific_trap, m, room);
    return Bindings(r, b, d, false);
}

bool IsPduTag(uint8_t tag) {
    return tag >= 0xA0 && tag <= 0xA8;
}

int Pdu(Reader* r, Builder* b, Decoded* d) {
    NVX_SnmpMessage* m = b->message();
    Tlv pdu;
    if (r->empty()) return NVX_SNMP_E_MISSING_FIELD;
    if (int e = ber::Next(r, &pdu)) return e;
    if (!r->empty()) return NVX_SNMP_E_TRAILING_BYTES;
    const bool v1 = m->version == NVX_SNMP_VERSION_1;
    const bool notification =
        v1 ? pdu.tag == NVX_SNMP_PDU_TRAP_V1
           : pdu.tag == NVX_SNMP_PDU_TRAP_V2 || pdu.tag == NVX_SNMP_PDU_INFORM;
    if (!notification) {
        // A PDU of the other version is no PDU of this one.
        const bool other_version =
            v1 ? pdu.tag >= NVX_SNMP_PDU_INFORM : pdu.tag == NVX_SNMP_PDU_TRAP_V1;
        return IsPduTag(pdu.tag) && !other_version ? NVX_SNMP_E_NOT_A_NOTIFICATION
                                                   : NVX_SNMP_E_UNEXPECTED_TAG;
    }
    m->pdu_type = pdu.tag;
    Reader fields = Inside(pdu);
    return v1 ? TrapV1(&fields, b, d) : NotificationV2(&fields, b, d);
}

// The user-based security model's parameters: engine, boots, time, user, and the
// authentication and privacy parameters, which stay unread.
int UserSecurity(const uint8_t* bytes, uint32_t length, NVX_SnmpMessage* m) {
    Reader outer{bytes, bytes + length};
    Tlv seq;
    if (int e = ber::Expect(&outer, ber::kSequence, &seq)) return e;
    if (!outer.empty()) return NVX_SNMP_E_TRAILING_BYTES;
    Reader r = Inside(seq);
    int32_t boots = 0, time = 0;
    const uint8_t* unread = nullptr;
    uint32_t unread_length = 0;
    if (int e = Bytes(&r, &m->engine_id, &m->engine_id_length)) return e;
    if (int e = Integer(&r, 0, &boots)) return e;
    if (int e = Integer(&r, 0, &time)) return e;
    if (int e = Bytes(&r, &m->user_name, &m->user_name_length)) return e;
    if (int e = Bytes(&r, &unread, &unread_length)) return e;
    if (int e = Bytes(&r, &unread, &unread_length)) return e;
    return r.empty() ? NVX_SNMP_OK : NVX_SNMP_E_TRAILING_BYTES;
}

// SNMPv3: the header and security parameters; the scoped PDU, encrypted or not, is
// left undecoded (it would need the user's keys, or guessing, to be trusted).
int V3(Reader* r, NVX_SnmpMessage* m) {
    Tlv header;
    if (int e = ber::Expect(r, ber::kSequence, &header)) return e;
    Reader h = Inside(header);
    int32_t max_size = 0;
    if (int e = Integer(&h, 0, &m->message_id)) return e;
    if (int e = Integer(&h, kMinMaxSize, &max_size)) return e;
    m->max_size = max_size;
    const uint8_t* flags = nullptr;
    uint32_t flags_length = 0;
    if (int e = Bytes(&h, &flags, &flags_length)) return e;
    if (flags_length != 1) return NVX_SNMP_E_BAD_VALUE_LENGTH;
    m->flags = flags[0];
    // Encryption without authentication is no valid level.
    if ((m->flags & kFlagPriv) && !(m->flags & kFlagAuth)) return NVX_SNMP_E_OUT_OF_RANGE;
    if (int e = Integer(&h, 1, &m->security_model)) return e;
    if (!h.empty()) return NVX_SNMP_E_TRAILING_BYTES;
    const uint8_t* security = nullptr;
    uint32_t security_length = 0;
    if (int e = Bytes(r, &security, &security_length)) return e;
    if (m->security_model == kUserSecurityModel) {
        if (int e = UserSecurity(security, security_length, m)) return e;
    }
    Tlv scoped;
    if (int e = ber::Expect(r, m->flags & kFlagPriv ? NVX_SNMP_OCTET_STRING : ber::kSequence,
                            &scoped)) {
        return e;
    }
    m->pdu_type = NVX_SNMP_PDU_NONE;
    return r->empty() ? NVX_SNMP_OK : NVX_SNMP_E_TRAILING_BYTES;
}

int Message(const uint8_t* data, size_t size, Builder* b, Decoded* d) {
    Reader whole{data, data + size};
    Tlv message;
    if (int e = ber::Expect(&whole, ber::kSequence, &message)) return e;
    Reader r = Inside(message);
    NVX_SnmpMessage* m = b->message();
    if (int e = Integer(&r, INT32_MIN, &m->version)) return e;
    if (m->version == NVX_SNMP_VERSION_3) return V3(&r, m);
    if (m->version != NVX_SNMP_VERSION_1 && m->version != NVX_SNMP_VERSION_2C) {
        return NVX_SNMP_E_UNKNOWN_VERSION;
    }
    if (int e = Bytes(&r, &m->community, &m->community_length)) return e;
    m->community_offset = static_cast<uint32_t>(m->community - data);
    return Pdu(&r, b, d);
}

}  // namespace

// The room the SNMPv1 trap OID and the enterprise's two more sub-identifiers take.
constexpr size_t kV1ExtraIds = std::size(kSnmpTraps) + 1 + 2;

int DecodeMessage(const uint8_t* data, size_t size, Decoded** out) {
    *out = nullptr;
    ber::Shape shape;
    if (int e = ber::CheckStructure(data, size, &shape)) return e;
    // Room for the most the structure can hold, so that one pass decodes into it.
    const size_t bindings = shape.bindings, ids = shape.oid_ids + kV1ExtraIds;
    const size_t total =
        sizeof(Decoded) + bindings * sizeof(NVX_SnmpBinding) + ids * sizeof(uint32_t) + size;
    void* block = Allocate(total);
    if (!block) return NVX_SNMP_E_NO_MEMORY;
    auto* d = new (block) Decoded{};
    auto* binding_room = reinterpret_cast<NVX_SnmpBinding*>(d + 1);
    auto* id_room = reinterpret_cast<uint32_t*>(binding_room + bindings);
    auto* copy = reinterpret_cast<uint8_t*>(id_room + ids);
    if (size) std::memcpy(copy, data, size);
    Builder builder(&d->message, binding_room, id_room);
    if (int e = Message(copy, size, &builder, d)) {
        ReleaseDecoded(d);
        return e;
    }
    *out = d;
    return NVX_SNMP_OK;
}

void ReleaseDecoded(Decoded* d) {
    if (!d) return;
    d->~Decoded();
    Release(d);
}

}  // namespace nvx::snmp
