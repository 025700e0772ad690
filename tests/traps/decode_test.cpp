// The notification decoder on messages built byte by byte: every binding type read
// back, the two SNMPv1 trap OIDs, the SNMPv3 header, the inform's response, and one
// named result per kind of malformed message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/alloc.h"
#include "nvx.h"
#include "traps/ber_build.h"

namespace {

using namespace nvx::test::ber;

struct Decoded {
    int result = -1;
    NVX_SnmpMessage* m = nullptr;
    explicit Decoded(const Bytes& b) { result = NVX_SnmpDecode(b.data(), int(b.size()), &m); }
    ~Decoded() { NVX_SnmpRelease(m); }
};

std::vector<uint32_t> Ids(const NVX_SnmpOid& oid) {
    return std::vector<uint32_t>(oid.ids, oid.ids + oid.count);
}
std::string Text(const uint8_t* bytes, uint32_t length) {
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

const Bytes kEveryType = Cat({
    Bind(Oid({1, 3, 6, 1, 9, 1}), Int(-2147483648LL)),
    Bind(Oid({1, 3, 6, 1, 9, 2}), Str("text")),
    Bind(Oid({1, 3, 6, 1, 9, 3}), Tlv(0x05, "")),
    Bind(Oid({1, 3, 6, 1, 9, 4}), Oid({2, 999, 4294967295ULL})),
    Bind(Oid({1, 3, 6, 1, 9, 5}), Tlv(0x40, Raw({192, 0, 2, 7}))),
    Bind(Oid({1, 3, 6, 1, 9, 6}), Unsigned(0x41, 4294967295ULL)),
    Bind(Oid({1, 3, 6, 1, 9, 7}), Unsigned(0x42, 7)),
    Bind(Oid({1, 3, 6, 1, 9, 8}), Unsigned(0x43, 0)),
    Bind(Oid({1, 3, 6, 1, 9, 9}), Tlv(0x44, Raw({0x9f, 0x78, 0x04}))),
    Bind(Oid({1, 3, 6, 1, 9, 10}), Unsigned(0x46, 18446744073709551615ULL)),
    Bind(Oid({1, 3, 6, 1, 9, 11}), Tlv(0x80, "")),
    Bind(Oid({1, 3, 6, 1, 9, 12}), Tlv(0x81, "")),
    Bind(Oid({1, 3, 6, 1, 9, 13}), Tlv(0x82, "")),
});

TEST(SnmpDecode, V2cTrapGivesEveryBindingWithItsTypedValue) {
    const Bytes wire = V2(0xA7, "s3cret", 77, kEveryType);
    Decoded d(wire);
    ASSERT_EQ(d.result, NVX_SNMP_OK) << NVX_SnmpResultText(d.result);
    const NVX_SnmpMessage& m = *d.m;
    EXPECT_EQ(m.version, NVX_SNMP_VERSION_2C);
    EXPECT_EQ(m.pdu_type, uint32_t{NVX_SNMP_PDU_TRAP_V2});
    EXPECT_EQ(Text(m.community, m.community_length), "s3cret");
    EXPECT_EQ(wire.substr(m.community_offset, m.community_length), "s3cret");
    EXPECT_EQ(m.request_id, 77);
    EXPECT_EQ(m.uptime, 1234u);
    EXPECT_EQ(Ids(m.trap_oid), (std::vector<uint32_t>{1, 3, 6, 1, 4, 1, 8072, 2, 3, 0, 1}));
    ASSERT_EQ(m.binding_count, 15u);
    const NVX_SnmpBinding* b = m.bindings + 2;
    for (uint32_t i = 0; i < 13; ++i) {
        EXPECT_EQ(Ids(b[i].oid), (std::vector<uint32_t>{1, 3, 6, 1, 9, i + 1}));
    }
    EXPECT_EQ(b[0].value.type, uint32_t{NVX_SNMP_INTEGER});
    EXPECT_EQ(b[0].value.integer, INT32_MIN);
    EXPECT_EQ(b[1].value.type, uint32_t{NVX_SNMP_OCTET_STRING});
    EXPECT_EQ(Text(b[1].value.bytes, b[1].value.length), "text");
    EXPECT_EQ(b[2].value.type, uint32_t{NVX_SNMP_NULL});
    EXPECT_EQ(b[3].value.type, uint32_t{NVX_SNMP_OID});
    EXPECT_EQ(Ids(b[3].value.oid), (std::vector<uint32_t>{2, 999, 4294967295u}));
    EXPECT_EQ(b[4].value.type, uint32_t{NVX_SNMP_IPADDRESS});
    EXPECT_EQ(Text(b[4].value.bytes, b[4].value.length), Raw({192, 0, 2, 7}));
    EXPECT_EQ(b[5].value.type, uint32_t{NVX_SNMP_COUNTER32});
    EXPECT_EQ(b[5].value.number, 4294967295u);
    EXPECT_EQ(b[6].value.type, uint32_t{NVX_SNMP_GAUGE32});
    EXPECT_EQ(b[6].value.number, 7u);
    EXPECT_EQ(b[7].value.type, uint32_t{NVX_SNMP_TIMETICKS});
    EXPECT_EQ(b[7].value.number, 0u);
    EXPECT_EQ(b[8].value.type, uint32_t{NVX_SNMP_OPAQUE});
    EXPECT_EQ(Text(b[8].value.bytes, b[8].value.length), Raw({0x9f, 0x78, 0x04}));
    EXPECT_EQ(b[9].value.type, uint32_t{NVX_SNMP_COUNTER64});
    EXPECT_EQ(b[9].value.number, 18446744073709551615ULL);
    EXPECT_EQ(b[10].value.type, uint32_t{NVX_SNMP_NO_SUCH_OBJECT});
    EXPECT_EQ(b[11].value.type, uint32_t{NVX_SNMP_NO_SUCH_INSTANCE});
    EXPECT_EQ(b[12].value.type, uint32_t{NVX_SNMP_END_OF_MIB_VIEW});
}

Bytes V1(int32_t generic, int32_t specific) {
    return Seq({Int(0), Str("public"),
                Tlv(0xA4, Cat({Oid({1, 3, 6, 1, 4, 1, 8072}), Tlv(0x40, Raw({10, 0, 0, 9})),
                               Int(generic), Int(specific), Unsigned(0x43, 360000),
                               Seq({Bind(Oid({1, 3, 6, 1, 9, 1}), Str("v1"))})}))});
}

TEST(SnmpDecode, V1TrapGivesItsFieldsAndTheTrapOidTheyStandFor) {
    struct Case {
        int32_t generic, specific;
        std::vector<uint32_t> trap_oid;
    } cases[] = {
        {0, 0, {1, 3, 6, 1, 6, 3, 1, 1, 5, 1}},    // coldStart
        {3, 0, {1, 3, 6, 1, 6, 3, 1, 1, 5, 4}},    // linkUp
        {6, 42, {1, 3, 6, 1, 4, 1, 8072, 0, 42}},  // enterprise-specific
        {6, -1, {1, 3, 6, 1, 4, 1, 8072, 0, 4294967295u}},
    };
    for (const Case& c : cases) {
        Decoded d(V1(c.generic, c.specific));
        ASSERT_EQ(d.result, NVX_SNMP_OK) << NVX_SnmpResultText(d.result);
        const NVX_SnmpMessage& m = *d.m;
        EXPECT_EQ(m.version, NVX_SNMP_VERSION_1);
        EXPECT_EQ(m.pdu_type, uint32_t{NVX_SNMP_PDU_TRAP_V1});
        EXPECT_EQ(Ids(m.enterprise), (std::vector<uint32_t>{1, 3, 6, 1, 4, 1, 8072}));
        EXPECT_EQ(Text(m.agent_address, 4), Raw({10, 0, 0, 9}));
        EXPECT_EQ(m.generic_trap, c.generic);
        EXPECT_EQ(m.specific_trap, c.specific);
        EXPECT_EQ(m.uptime, 360000u);
        EXPECT_EQ(Ids(m.trap_oid), c.trap_oid) << c.generic << "/" << c.specific;
        ASSERT_EQ(m.binding_count, 1u);
        EXPECT_EQ(Text(m.bindings[0].value.bytes, m.bindings[0].value.length), "v1");
    }
}

Bytes V3(uint8_t flags, const Bytes& scoped) {
    const Bytes usm = Seq({Str("\x80\x00\x1f\x88\x01"), Int(5), Int(600), Str("admin"),
                           Str(Bytes(12, 'a')), Str(flags & 2 ? Bytes(8, 'p') : Bytes())});
    return Seq(
        {Int(3), Seq({Int(91), Int(65507), Str(Bytes(1, char(flags))), Int(3)}), Str(usm), scoped});
}

TEST(SnmpDecode, V3GivesItsHeaderAndLeavesTheScopedPduUndecoded) {
    Decoded d(
        V3(0x01, Seq({Str("e"), Str(""), Tlv(0xA7, Cat({Int(1), Int(0), Int(0), Seq({})}))})));
    ASSERT_EQ(d.result, NVX_SNMP_OK) << NVX_SnmpResultText(d.result);
    EXPECT_EQ(d.m->version, NVX_SNMP_VERSION_3);
    EXPECT_EQ(d.m->pdu_type, uint32_t{NVX_SNMP_PDU_NONE});
    EXPECT_EQ(d.m->message_id, 91);
    EXPECT_EQ(d.m->max_size, 65507);
    EXPECT_EQ(d.m->flags, 1u);
    EXPECT_EQ(d.m->security_model, 3);
    EXPECT_EQ(Text(d.m->user_name, d.m->user_name_length), "admin");
    EXPECT_EQ(Text(d.m->engine_id, d.m->engine_id_length), "\x80\x00\x1f\x88\x01");
    EXPECT_EQ(d.m->binding_count, 0u);
    EXPECT_EQ(d.m->community_length, 0u);
    Decoded encrypted(V3(0x03, Str("ciphertext")));
    EXPECT_EQ(encrypted.result, NVX_SNMP_OK) << NVX_SnmpResultText(encrypted.result);
    // Said to be encrypted, yet plain: nothing is guessed.
    Decoded mismatch(V3(0x03, Seq({})));
    EXPECT_EQ(mismatch.result, NVX_SNMP_E_UNEXPECTED_TAG);
}

TEST(SnmpDecode, InformIsAnsweredWithItsRequestIdAndBindings) {
    const Bytes more = Bind(Oid({1, 3, 6, 1, 9, 2}), Str(Bytes(200, 'x')));
    const Bytes inform = V2(0xA6, "pub", -5, more);
    Decoded d(inform);
    ASSERT_EQ(d.result, NVX_SNMP_OK);
    EXPECT_EQ(d.m->pdu_type, uint32_t{NVX_SNMP_PDU_INFORM});
    const Bytes list =
        Tlv(0x30, Cat({Bind(kUptime, Unsigned(0x43, 1234)),
                       Bind(kTrapOid, Oid({1, 3, 6, 1, 4, 1, 8072, 2, 3, 0, 1})), more}));
    const Bytes expected =
        Seq({Int(1), Str("pub"), Tlv(0xA2, Cat({Int(-5), Int(0), Int(0), list}))});
    std::string out(600, '\0');
    const int n = NVX_SnmpEncodeInformResponse(d.m, out.data(), int(out.size()));
    ASSERT_EQ(n, int(expected.size()));
    EXPECT_EQ(out.substr(0, size_t(n)), expected);
    EXPECT_EQ(NVX_SnmpEncodeInformResponse(d.m, out.data(), n - 1), -1);
    Decoded trap(V2(0xA7, "pub", 1, ""));
    EXPECT_EQ(NVX_SnmpEncodeInformResponse(trap.m, out.data(), int(out.size())), -1);
}

// One malformed message per result; each differs from a good trap in one place.
TEST(SnmpDecode, EachMalformedMessageHasItsOwnResult) {
    const Bytes good = V2(0xA7, "public", 1, Bind(Oid({1, 3, 6, 1, 9}), Int(1)));
    Bytes deep = Tlv(0x30, "");
    for (int i = 0; i < NVX_SNMP_MAX_DEPTH; ++i) deep = Tlv(0x30, deep);
    Bytes at_limit = Tlv(0x30, "");
    for (int i = 0; i < NVX_SNMP_MAX_DEPTH - 5; ++i) at_limit = Tlv(0x30, at_limit);
    struct Case {
        const char* what;
        Bytes bytes;
        int result;
    } cases[] = {
        {"no bytes", "", NVX_SNMP_E_TRUNCATED},
        {"cut inside a length", Raw({0x30, 0x82, 0x01}), NVX_SNMP_E_TRUNCATED},
        {"indefinite length", Raw({0x30, 0x80, 0x02, 0x01, 0x01, 0x00, 0x00}),
         NVX_SNMP_E_INDEFINITE_LENGTH},
        {"reserved length form", Raw({0x30, 0xFF, 0x00}), NVX_SNMP_E_RESERVED_LENGTH},
        {"length past the end", good.substr(0, good.size() - 1), NVX_SNMP_E_LENGTH_PAST_END},
        {"long-form length past the end", Raw({0x30, 0x84, 0x7F, 0xFF, 0xFF, 0xFF, 0x02}),
         NVX_SNMP_E_LENGTH_PAST_END},
        {"nested beyond the limit", V2(0xA7, "public", 1, Bind(Oid({1, 3, 6, 1, 9}), deep)),
         NVX_SNMP_E_TOO_DEEP},
        {"nested up to the limit is no value",
         V2(0xA7, "public", 1, Bind(Oid({1, 3, 6, 1, 9}), at_limit)), NVX_SNMP_E_UNEXPECTED_TAG},
        {"bytes after the message", good + Raw({0x00}), NVX_SNMP_E_TRAILING_BYTES},
        {"a third field in a binding",
         V2(0xA7, "public", 1, Seq({Oid({1, 3, 6, 1, 9}), Int(1), Int(2)})),
         NVX_SNMP_E_TRAILING_BYTES},
        {"a message that is no sequence", Int(1), NVX_SNMP_E_UNEXPECTED_TAG},
        {"a high tag number", Raw({0x30, 0x03, 0x1F, 0x81, 0x00}), NVX_SNMP_E_UNEXPECTED_TAG},
        {"a constructed string", Seq({Int(1), Tlv(0x24, Str("pub"))}), NVX_SNMP_E_UNEXPECTED_TAG},
        {"no community", Seq({Int(1)}), NVX_SNMP_E_MISSING_FIELD},
        {"an INTEGER of 10 bytes",
         V2(0xA7, "public", 1, Bind(Oid({1, 3, 6, 1, 9}), Tlv(0x02, Bytes(10, '\x11')))),
         NVX_SNMP_E_INTEGER_TOO_LONG},
        {"a Counter64 of 10 bytes",
         V2(0xA7, "public", 1, Bind(Oid({1, 3, 6, 1, 9}), Tlv(0x46, Bytes(10, '\x01')))),
         NVX_SNMP_E_INTEGER_TOO_LONG},
        {"an INTEGER with a byte to spare",
         V2(0xA7, "public", 1, Bind(Oid({1, 3, 6, 1, 9}), Tlv(0x02, Raw({0x00, 0x05})))),
         NVX_SNMP_E_INTEGER_NOT_MINIMAL},
        {"an empty INTEGER", V2(0xA7, "public", 1, Bind(Oid({1, 3, 6, 1, 9}), Tlv(0x02, ""))),
         NVX_SNMP_E_INTEGER_NOT_MINIMAL},
        {"a negative Counter32",
         V2(0xA7, "public", 1, Bind(Oid({1, 3, 6, 1, 9}), Tlv(0x41, Raw({0xFF})))),
         NVX_SNMP_E_OUT_OF_RANGE},
        {"a Counter32 of 2^32",
         V2(0xA7, "public", 1, Bind(Oid({1, 3, 6, 1, 9}), Tlv(0x41, Raw({1, 0, 0, 0, 0})))),
         NVX_SNMP_E_OUT_OF_RANGE},
        {"a zero-length OID", V2(0xA7, "public", 1, Bind(Tlv(0x06, ""), Int(1))),
         NVX_SNMP_E_EMPTY_OID},
        {"a sub-identifier over 2^32-1",
         V2(0xA7, "public", 1, Bind(Oid({1, 3, 4294967296ULL}), Int(1))),
         NVX_SNMP_E_OID_SUBID_TOO_LARGE},
        {"a sub-identifier padded with 0x80",
         V2(0xA7, "public", 1, Bind(Tlv(0x06, Raw({0x2B, 0x80, 0x01})), Int(1))),
         NVX_SNMP_E_OID_BAD_SUBID},
        {"a sub-identifier that does not end",
         V2(0xA7, "public", 1, Bind(Tlv(0x06, Raw({0x2B, 0x81})), Int(1))),
         NVX_SNMP_E_OID_BAD_SUBID},
        {"an OID of 129 sub-identifiers",
         V2(0xA7, "public", 1, Bind(Tlv(0x06, Raw({0x2B}) + Bytes(127, '\x01')), Int(1))),
         NVX_SNMP_E_OID_TOO_LONG},
        {"a NULL with content",
         V2(0xA7, "public", 1, Bind(Oid({1, 3, 6, 1, 9}), Tlv(0x05, Raw({0})))),
         NVX_SNMP_E_BAD_VALUE_LENGTH},
        {"an IpAddress of 5 bytes",
         V2(0xA7, "public", 1, Bind(Oid({1, 3, 6, 1, 9}), Tlv(0x40, Raw({1, 2, 3, 4, 5})))),
         NVX_SNMP_E_BAD_VALUE_LENGTH},
        {"a truncated binding", V2(0xA7, "public", 1, Seq({Oid({1, 3, 6, 1, 9})})),
         NVX_SNMP_E_INCOMPLETE_BINDING},
        {"an empty binding", V2(0xA7, "public", 1, Seq({})), NVX_SNMP_E_INCOMPLETE_BINDING},
        {"version 2", Seq({Int(2), Str("public"), Tlv(0xA7, "")}), NVX_SNMP_E_UNKNOWN_VERSION},
        {"a GetRequest",
         Seq({Int(1), Str("public"), Tlv(0xA0, Cat({Int(1), Int(0), Int(0), Seq({})}))}),
         NVX_SNMP_E_NOT_A_NOTIFICATION},
        {"an SNMPv1 Trap-PDU in an SNMPv2c message", Seq({Int(1), Str("public"), Tlv(0xA4, "")}),
         NVX_SNMP_E_UNEXPECTED_TAG},
        {"a trap without its header bindings",
         Seq({Int(1), Str("public"),
              Tlv(0xA7, Cat({Int(1), Int(0), Int(0), Seq({Bind(Oid({1, 3, 6, 1, 9}), Int(1))})}))}),
         NVX_SNMP_E_NO_TRAP_OID},
        {"a generic trap of 7", V1(7, 0), NVX_SNMP_E_OUT_OF_RANGE},
    };
    for (const Case& c : cases) {
        Decoded d(c.bytes);
        EXPECT_EQ(d.result, c.result) << c.what << ": " << NVX_SnmpResultText(d.result);
        EXPECT_EQ(d.m, nullptr) << c.what;
    }
    Decoded ok(good);
    EXPECT_EQ(ok.result, NVX_SNMP_OK);
}

TEST(SnmpDecode, NamesEveryResultAndRefusesNullArguments) {
    EXPECT_STREQ(NVX_SnmpResultText(NVX_SNMP_E_INDEFINITE_LENGTH), "indefinite length");
    EXPECT_STREQ(NVX_SnmpResultText(NVX_SNMP_E_NO_MEMORY + 1), "unknown result");
    EXPECT_STREQ(NVX_SnmpResultText(-1), "unknown result");
    NVX_SnmpMessage* m = reinterpret_cast<NVX_SnmpMessage*>(1);
    EXPECT_EQ(NVX_SnmpDecode(nullptr, 3, &m), -1);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(NVX_SnmpDecode("x", -1, &m), -1);
    EXPECT_EQ(NVX_SnmpDecode("x", 1, nullptr), -1);
    NVX_SnmpRelease(nullptr);
}

TEST(SnmpDecode, NoMemoryIsItsOwnResult) {
    const Bytes good = V2(0xA7, "public", 1, "");
    nvx::testing::FailAllocation(1);
    NVX_SnmpMessage* m = nullptr;
    EXPECT_EQ(NVX_SnmpDecode(good.data(), int(good.size()), &m), NVX_SNMP_E_NO_MEMORY);
    nvx::testing::FailAllocation(0);
    EXPECT_EQ(m, nullptr);
}

}  // namespace

namespace {

TEST(SnmpCommunityAt, FindsTheCommunityOfEveryV1AndV2cMessageDecodedOrNot) {
    const Bytes get = Seq({Int(0), Str("hidden"), Tlv(0xA0, "")});
    const Bytes broken_later = Seq({Int(1), Str("hidden"), Tlv(0xA7, Raw({0x02, 0x80}))});
    struct Case {
        const char* what;
        Bytes bytes;
        int result;
    } cases[] = {
        {"a v2c trap", V2(0xA7, "hidden", 1, ""), 0},
        {"a v1 request", get, 0},
        {"a trap that breaks down after the community", broken_later, 0},
        {"a v3 message", Seq({Int(3), Seq({})}), -1},
        {"a community cut short", Seq({Int(1)}) + Raw({0x04, 0x05, 'h'}), -1},
        {"no SNMP at all", "hello", -1},
    };
    for (const Case& c : cases) {
        uint32_t offset = 0, length = 0;
        EXPECT_EQ(NVX_SnmpCommunityAt(c.bytes.data(), int(c.bytes.size()), &offset, &length),
                  c.result)
            << c.what;
        if (c.result == 0) {
            EXPECT_EQ(c.bytes.substr(offset, length), "hidden") << c.what;
        }
    }
    uint32_t offset = 0, length = 0;
    EXPECT_EQ(NVX_SnmpCommunityAt(nullptr, 3, &offset, &length), -1);
    EXPECT_EQ(NVX_SnmpCommunityAt("x", 1, nullptr, &length), -1);
}

}  // namespace
