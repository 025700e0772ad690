// Look-ups copy the platform's record into the caller's; a failed one leaves it be.
#include "system_records.h"

#include <cstring>

#include <gtest/gtest.h>

#include "nvx.h"
#include "support/started_library.h"

namespace {

using NameServiceTest = nvx::test::StartedLibraryTest;

// Fills a record with a known byte pattern, hands it to a look-up and then checks either that no
// byte changed or that the platform's answer arrived in it. Failed look-ups are tried with unknown
// names, an unknown number and null texts; successful ones must return the caller's own record,
// not a pointer to another. One marked record can serve several failing calls in a row, since each
// must leave the pattern whole.
template <typename Record>
struct Marked {
    Record record;
    Marked() { std::memset(&record, 0xAB, sizeof record); }
    // Both records are filled by memset, so padding bytes match too and the whole size can be
    // compared.
    bool untouched() const {
        Record fresh;
        std::memset(&fresh, 0xAB, sizeof fresh);
        return std::memcmp(&fresh, &record, sizeof record) == 0;
    }
};

TEST_F(NameServiceTest, UnknownServiceLeavesTheRecordUntouched) {
    Marked<servent> out;
    EXPECT_EQ(NVX_getservbyname("no-such-service-nvx", "tcp", &out.record, nullptr), nullptr);
    EXPECT_TRUE(out.untouched());
    // Without a protocol the search is not limited to tcp, and the unknown name still has to fail.
    EXPECT_EQ(NVX_getservbyname("no-such-service-nvx", nullptr, &out.record, nullptr), nullptr);
    EXPECT_TRUE(out.untouched());
}

TEST_F(NameServiceTest, UnknownProtocolLeavesTheRecordUntouched) {
    Marked<protoent> out;
    EXPECT_EQ(NVX_getprotobyname("no-such-protocol-nvx", &out.record, nullptr), nullptr);
    EXPECT_TRUE(out.untouched());
    EXPECT_EQ(NVX_getprotobynumber(-7, &out.record, nullptr), nullptr);
    EXPECT_TRUE(out.untouched());
}

TEST_F(NameServiceTest, NullTextsFailWithoutTouchingTheRecord) {
    Marked<servent> serv;
    Marked<protoent> proto;
    Marked<hostent> host;
    EXPECT_EQ(NVX_getservbyname(nullptr, "tcp", &serv.record, nullptr), nullptr);
    EXPECT_EQ(NVX_getprotobyname(nullptr, &proto.record, nullptr), nullptr);
    EXPECT_EQ(_NVX_gethostbyname(nullptr, &host.record, nullptr), nullptr);
    EXPECT_EQ(_NVX_gethostbyaddr(nullptr, 4, AF_INET, &host.record, nullptr), nullptr);
    EXPECT_TRUE(serv.untouched());
    EXPECT_TRUE(proto.untouched());
    EXPECT_TRUE(host.untouched());
}

TEST_F(NameServiceTest, NullRecordFails) {
    EXPECT_EQ(NVX_getprotobyname("tcp", nullptr, nullptr), nullptr);
    EXPECT_EQ(_NVX_gethostbyname("localhost", nullptr, nullptr), nullptr);
}

TEST_F(NameServiceTest, FoundProtocolIsCopiedIntoTheCallersRecord) {
    Marked<protoent> out;
    protoent* got = NVX_getprotobynumber(6, &out.record, nullptr);
    // Protocol names come from a system file that minimal hosts may lack, so a missing answer
    // skips the test instead of failing it.
    if (!got) GTEST_SKIP() << "this host has no protocol database";
    EXPECT_EQ(got, &out.record);
    ASSERT_NE(out.record.p_name, nullptr);
    // Case is ignored because a database may spell the name "TCP".
    EXPECT_STRCASEEQ(out.record.p_name, "tcp");
    EXPECT_EQ(out.record.p_proto, 6);
}

TEST_F(NameServiceTest, LocalhostIsCopiedIntoTheCallersRecord) {
    Marked<hostent> out;
    hostent* got = _NVX_gethostbyname("localhost", &out.record, nullptr);
    ASSERT_EQ(got, &out.record);
    EXPECT_EQ(out.record.h_addrtype, AF_INET);
    ASSERT_EQ(out.record.h_length, 4);
    ASSERT_NE(out.record.h_addr_list, nullptr);
    // The list ends with a null pointer, so a null first entry would mean no address and must stop
    // the test before the read below.
    ASSERT_NE(out.record.h_addr_list[0], nullptr);
    // The bytes are in network order, so the first is the leading 127 of a loopback address.
    EXPECT_EQ(static_cast<unsigned char>(out.record.h_addr_list[0][0]), 127);
}

}  // namespace
