// The names of IPv4 and IPv6 addresses through the host cache (NVX_ResolveAddrName):
// which addresses are named and how (zones kept in the question, IPv4-mapped addresses
// as IPv4), and the cache's rules (life, negative entries, back-off) applied to those
// answers as to the others.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "address_cache_fixture.h"
#include "addressing/host_cache.h"
#include "fake_name_service.h"
#include "frame/alloc.h"
#include "nvx.h"

namespace {

using nvx_test::Addr;
using nvx_test::AddressCacheTest;
using nvx_test::FakeNameService;
using nvx_test::kServiceDown;

// The address of a literal, as an application holds it.
NVX_SockAddrStorage Storage(const char* literal) {
    NVX_SockAddrStorage addr{};
    EXPECT_GT(NVX_FillAddrStorage(literal, NVX_FAMILY_IPV4_FIRST, 0, &addr), 0) << literal;
    return addr;
}

// The name found for the literal, or "unresolved" (with the last error checked).
std::string NameOf(const char* literal) {
    const NVX_SockAddrStorage addr = Storage(literal);
    char name[256] = "unchanged";
    if (NVX_ResolveAddrName(&addr, name, sizeof name) == 0) return name;
    EXPECT_EQ(NVX_getlasterror(), 11001) << literal;
    EXPECT_STREQ(name, "") << literal << ": a failure leaves no text behind";
    return "unresolved";
}

using AddressNameTest = AddressCacheTest;

struct NameCase {
    const char* literal;
    const char* expected;
    // The questions it takes: of the IPv6 address look-up (by its text) and of the
    // IPv4 one (by its address).
    const char* ipv6_question;
    uint32_t ipv4_question;
};
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.literal;
}

class AddressNameCaseTest : public AddressNameTest,
                            public ::testing::WithParamInterface<NameCase> {};

TEST_P(AddressNameCaseTest, NamesTheAddressOnceAndOnlyByAName) {
    const NameCase& c = GetParam();
    EXPECT_EQ(NameOf(c.literal), c.expected);
    EXPECT_EQ(NameOf(c.literal), c.expected) << "the second answer comes from the cache";
    EXPECT_EQ(FakeNameService::TotalCalls(), 1);
    if (c.ipv6_question) {
        EXPECT_EQ(FakeNameService::AddrNameCalls(c.ipv6_question), 1);
    }
    if (c.ipv4_question) {
        EXPECT_EQ(FakeNameService::AddrCalls(c.ipv4_question), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressNameCaseTest,
    ::testing::Values(NameCase{"2001:db8::6", "v6.lab", "2001:db8::6", 0},
                      NameCase{"2001:DB8:0::3", "dual.lab", "2001:db8::3", 0},
                      NameCase{"2001:db8::99", "unresolved", "2001:db8::99", 0},
                      // The zone is part of the question: only that scope has the name.
                      NameCase{"fe80::1%4000000007", "link.lab", "fe80::1%4000000007", 0},
                      NameCase{"fe80::1%4000000008", "unresolved", "fe80::1%4000000008", 0},
                      NameCase{"fe80::1", "unresolved", "fe80::1", 0},
                      // IPv4-mapped: the IPv4 address's question and answer.
                      NameCase{"::ffff:10.2.2.2", "dual.lab", nullptr, Addr(10, 2, 2, 2)},
                      NameCase{"::ffff:10.9.9.9", "unresolved", nullptr, Addr(10, 9, 9, 9)},
                      NameCase{"10.1.1.1", "v4.lab", nullptr, Addr(10, 1, 1, 1)}));

TEST_F(AddressNameTest, AnAnswerAndAFailureLiveSixHundredSecondsEach) {
    ASSERT_EQ(NameOf("2001:db8::6"), "v6.lab");
    ASSERT_EQ(NameOf("2001:db8::99"), "unresolved");
    FakeNameService::AdvanceCalendar(599);
    EXPECT_EQ(NameOf("2001:db8::6"), "v6.lab");
    EXPECT_EQ(NameOf("2001:db8::99"), "unresolved");
    EXPECT_EQ(FakeNameService::TotalCalls(), 2);
    FakeNameService::AdvanceCalendar(1);
    EXPECT_EQ(NameOf("2001:db8::6"), "v6.lab");
    EXPECT_EQ(NameOf("2001:db8::99"), "unresolved");
    EXPECT_EQ(FakeNameService::TotalCalls(), 4);
    EXPECT_EQ(FakeNameService::AddrNameCalls("2001:db8::99"), 2);
}

TEST_F(AddressNameTest, AFailingServiceSilencesTheOtherLookUpsAndTheirsSilenceIt) {
    FakeNameService::FailAllWith(kServiceDown);
    EXPECT_EQ(NameOf("2001:db8::6"), "unresolved");
    FakeNameService::FailAllWith(0);
    nvx::os::NameAddresses out;
    EXPECT_EQ(nvx::ResolveAddresses("v6.lab", nvx::FamilyOrder::kIpv6Only, &out),
              nvx::ResolveStatus::kUnresolved);
    EXPECT_EQ(NameOf("2001:db8::2"), "unresolved");
    EXPECT_EQ(FakeNameService::TotalCalls(), 1) << "the back-off held both back";
    FakeNameService::AdvanceTick(60'000);
    EXPECT_EQ(NameOf("2001:db8::3"), "dual.lab");

    // A failure of a name's look-up holds addresses back in turn.
    FakeNameService::FailAllWith(kServiceDown);
    EXPECT_EQ(nvx::ResolveAddresses("nobody.lab", nvx::FamilyOrder::kIpv6Only, &out),
              nvx::ResolveStatus::kUnresolved);
    FakeNameService::FailAllWith(0);
    FakeNameService::ResetCounts();
    EXPECT_EQ(NameOf("fe80::1%4000000007"), "unresolved");
    EXPECT_EQ(FakeNameService::TotalCalls(), 0);
}

// A name found for an address says nothing of the name's own addresses: the name's
// look-up still asks, and gives all of them.
TEST_F(AddressNameTest, AnAddressNameNeverAnswersForTheName) {
    ASSERT_EQ(NameOf("2001:db8::3"), "dual.lab");
    nvx::os::NameAddresses out;
    ASSERT_EQ(nvx::ResolveAddresses("dual.lab", nvx::FamilyOrder::kIpv6Only, &out),
              nvx::ResolveStatus::kResolved);
    EXPECT_EQ(out.count, 2);
    EXPECT_EQ(FakeNameService::NameCalls("dual.lab"), 1);
    // Nor does the name's entry answer for its addresses.
    EXPECT_EQ(NameOf("2001:db8::2"), "dual.lab");
    EXPECT_EQ(FakeNameService::AddrNameCalls("2001:db8::2"), 1);
}

// The mapped address and its IPv4 address share one entry, whichever comes first.
TEST_F(AddressNameTest, AMappedAddressSharesTheIpv4Entry) {
    const uint32_t a = Addr(10, 1, 1, 1);
    char name[64] = {};
    ASSERT_EQ(NVX_HostCacheRetrieval(&a, nullptr, name, sizeof name, nullptr), 0);
    EXPECT_EQ(NameOf("::ffff:10.1.1.1"), "v4.lab");
    EXPECT_EQ(NameOf("[::FFFF:10.1.1.1]"), "v4.lab");
    EXPECT_EQ(FakeNameService::TotalCalls(), 1);
    EXPECT_EQ(nvx::HostCacheSize(), 1u);
}

TEST_F(AddressNameTest, AFailedAllocationFailsTheCallAndLeavesNothingBehind) {
    // Each allocation of an answer and of a failure in turn (under AddressSanitizer
    // this also shows that nothing leaks).
    for (const char* literal : {"2001:db8::6", "2001:db8::99"}) {
        const NVX_SockAddrStorage addr = Storage(literal);
        const size_t before = nvx::HostCacheSize();
        char name[64];
        long n = 1;
        for (; n <= 12; ++n) {
            nvx::testing::FailAllocation(n);
            const int result = NVX_ResolveAddrName(&addr, name, sizeof name);
            nvx::testing::FailAllocation(0);
            if (nvx::HostCacheSize() > before) break;
            EXPECT_EQ(result, -1) << literal << ", allocation " << n;
        }
        EXPECT_LE(n, 12) << literal << ": the entry was never cached";
    }
    EXPECT_EQ(NameOf("2001:db8::6"), "v6.lab");
    EXPECT_EQ(NameOf("2001:db8::99"), "unresolved");
}

TEST_F(AddressNameTest, RefusesWhatItCannotAskAndCutsTheName) {
    const NVX_SockAddrStorage addr = Storage("2001:db8::6");
    char name[5] = "xxxx";
    EXPECT_EQ(NVX_ResolveAddrName(nullptr, name, sizeof name), -1);
    EXPECT_EQ(NVX_ResolveAddrName(&addr, nullptr, sizeof name), -1);
    EXPECT_EQ(NVX_ResolveAddrName(&addr, name, 0), -1);
    const NVX_SockAddrStorage none{};
    EXPECT_EQ(NVX_ResolveAddrName(&none, name, sizeof name), -1);
    EXPECT_EQ(FakeNameService::TotalCalls(), 0);
    EXPECT_EQ(nvx::HostCacheSize(), 0u);
    ASSERT_EQ(NVX_ResolveAddrName(&addr, name, sizeof name), 0);
    EXPECT_STREQ(name, "v6.l");

    // Before start-up nothing is asked, and nothing is cached as failed.
    NVX_cleanup();
    EXPECT_EQ(NVX_ResolveAddrName(&addr, name, sizeof name), -1);
    ASSERT_EQ(NVX_startup(), 0);
    EXPECT_EQ(nvx::HostCacheSize(), 0u);
    EXPECT_EQ(FakeNameService::TotalCalls(), 1);
}

}  // namespace
