// Names of either family through the host cache's second store: what each family
// choice gives for names with IPv4 only, IPv6 only and both, and the cache's rules
// (life, negative entries, back-off) applied to those answers as to IPv4 ones.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "address_cache_fixture.h"
#include "addressing/host_cache.h"
#include "fake_name_service.h"
#include "nvx.h"
#include "sockets/inet6_text.h"

namespace {

using nvx::FamilyOrder;
using nvx_test::Addr;
using nvx_test::Addr6;
using nvx_test::AddressCacheTest;
using nvx_test::FakeNameService;
using nvx_test::kServiceDown;

// The answer as texts, in order; {"fail"} when the retrieval failed, {"bad"} for a
// bad address.
std::vector<std::string> Resolve(const char* name, FamilyOrder order) {
    nvx::os::NameAddresses out;
    const nvx::ResolveStatus status = nvx::ResolveAddresses(name, order, &out);
    if (status == nvx::ResolveStatus::kBadAddress) return {"bad"};
    if (status != nvx::ResolveStatus::kResolved) return {"fail"};
    std::vector<std::string> texts;
    for (int i = 0; i < out.count; ++i) {
        char buf[nvx::kNetAddressTextSize];
        nvx::FormatNetAddress(out.addrs[i], buf, sizeof buf);
        texts.emplace_back(buf);
    }
    return texts;
}

struct ChoiceCase {
    const char* name;
    FamilyOrder order;
    std::vector<std::string> expected;
};
void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name << " order " << static_cast<int>(c.order);
}

class AddressChoiceTest : public AddressCacheTest,
                          public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(AddressChoiceTest, GivesTheWantedFamiliesInTheirOrder) {
    const ChoiceCase& c = GetParam();
    EXPECT_EQ(Resolve(c.name, c.order), c.expected);
    // Every choice is answered from the one entry of the name.
    for (int order = 0; order < 4; ++order) Resolve(c.name, static_cast<FamilyOrder>(order));
    EXPECT_EQ(FakeNameService::NameCalls(c.name), 1);
}

using S = std::vector<std::string>;
INSTANTIATE_TEST_SUITE_P(
    Names, AddressChoiceTest,
    ::testing::Values(ChoiceCase{"v4.lab", FamilyOrder::kIpv4First, S{"10.1.1.1"}},
                      ChoiceCase{"v4.lab", FamilyOrder::kIpv4Only, S{"10.1.1.1"}},
                      ChoiceCase{"v4.lab", FamilyOrder::kIpv6Only, S{"fail"}},
                      ChoiceCase{"v4.lab", FamilyOrder::kIpv6First, S{"10.1.1.1"}},
                      ChoiceCase{"v6.lab", FamilyOrder::kIpv4First, S{"2001:db8::6"}},
                      ChoiceCase{"v6.lab", FamilyOrder::kIpv4Only, S{"fail"}},
                      ChoiceCase{"v6.lab", FamilyOrder::kIpv6Only, S{"2001:db8::6"}},
                      ChoiceCase{"v6alias", FamilyOrder::kIpv6First, S{"2001:db8::6"}},
                      ChoiceCase{"dual.lab", FamilyOrder::kIpv4First,
                                 S{"10.2.2.2", "2001:db8::2", "2001:db8::3"}},
                      ChoiceCase{"dual.lab", FamilyOrder::kIpv4Only, S{"10.2.2.2"}},
                      ChoiceCase{"dual.lab", FamilyOrder::kIpv6Only,
                                 S{"2001:db8::2", "2001:db8::3"}},
                      ChoiceCase{"dual.lab", FamilyOrder::kIpv6First,
                                 S{"2001:db8::2", "2001:db8::3", "10.2.2.2"}},
                      ChoiceCase{"nobody.lab", FamilyOrder::kIpv4First, S{"fail"}}));

TEST_F(AddressCacheTest, LiteralsAreAnsweredWithoutAsking) {
    EXPECT_EQ(Resolve("[2001:DB8::9]", FamilyOrder::kIpv4First), S{"2001:db8::9"});
    EXPECT_EQ(Resolve("192.0.2.1", FamilyOrder::kIpv6First), S{"192.0.2.1"});
    // A literal is its own family, whatever was asked for.
    EXPECT_EQ(Resolve("::1", FamilyOrder::kIpv4Only), S{"::1"});
    EXPECT_EQ(Resolve("10.0.0.1", FamilyOrder::kIpv6Only), S{"10.0.0.1"});
    // Texts only an IPv6 address could be are bad, never asked as names.
    for (const char* bad : {"1::2::3", "[::1", "fe80::1%", "00:11:22:33:44:55", "",
                            static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(Resolve(bad, FamilyOrder::kIpv4First), S{"bad"}) << (bad ? bad : "(null)");
    }
    EXPECT_EQ(FakeNameService::TotalCalls(), 0);
}

TEST_F(AddressCacheTest, AnIpv6AnswerLivesSixHundredSecondsAndAFailureAsLong) {
    ASSERT_EQ(Resolve("v6.lab", FamilyOrder::kIpv6Only), S{"2001:db8::6"});
    ASSERT_EQ(Resolve("nobody.lab", FamilyOrder::kIpv6Only), S{"fail"});
    FakeNameService::AdvanceCalendar(599);
    EXPECT_EQ(Resolve("V6.LAB", FamilyOrder::kIpv6Only), S{"2001:db8::6"});
    EXPECT_EQ(Resolve("nobody.lab", FamilyOrder::kIpv4First), S{"fail"});
    EXPECT_EQ(FakeNameService::TotalCalls(), 2);
    FakeNameService::AdvanceCalendar(1);
    EXPECT_EQ(Resolve("v6.lab", FamilyOrder::kIpv6Only), S{"2001:db8::6"});
    EXPECT_EQ(Resolve("nobody.lab", FamilyOrder::kIpv6Only), S{"fail"});
    EXPECT_EQ(FakeNameService::TotalCalls(), 4);
}

TEST_F(AddressCacheTest, AFailingServiceSilencesBothKindsOfLookUpForSixtySeconds) {
    FakeNameService::FailAllWith(kServiceDown);
    EXPECT_EQ(Resolve("dual.lab", FamilyOrder::kIpv6Only), S{"fail"});
    FakeNameService::FailAllWith(0);
    // The service answers again, but the back-off holds new names back...
    EXPECT_EQ(Resolve("v6.lab", FamilyOrder::kIpv6Only), S{"fail"});
    EXPECT_EQ(NVX_gethostbyname("v4.lab", nvx::os::ThreadHostRecord(), nullptr), nullptr);
    EXPECT_EQ(FakeNameService::TotalCalls(), 1);
    // ...until sixty seconds have passed; the refused names were cached as failed.
    FakeNameService::AdvanceTick(60'000);
    EXPECT_EQ(Resolve("v4.lab", FamilyOrder::kIpv4Only), S{"10.1.1.1"});
    EXPECT_EQ(Resolve("v6.lab", FamilyOrder::kIpv6Only), S{"fail"});
    FakeNameService::AdvanceCalendar(600);
    EXPECT_EQ(Resolve("v6.lab", FamilyOrder::kIpv6Only), S{"2001:db8::6"});
}

TEST_F(AddressCacheTest, TheOlderCallsKeepTheirIpv4AnswersAndEntries) {
    uint32_t addr = 0;
    EXPECT_EQ(NVX_HostCacheRetrieval(nullptr, "v6.lab", nullptr, 0, &addr), -1);
    EXPECT_EQ(NVX_HostCacheRetrieval(nullptr, "dual.lab", nullptr, 0, &addr), 0);
    EXPECT_EQ(addr, Addr(10, 2, 2, 2));
    EXPECT_EQ(nvx::HostCacheSize(), 2u);
    ASSERT_EQ(Resolve("dual.lab", FamilyOrder::kIpv6First).size(), 3u);
    // The IPv6-aware answer is a second entry, asked once of its own.
    EXPECT_EQ(nvx::HostCacheSize(), 3u);
    EXPECT_EQ(FakeNameService::NameCalls("dual.lab"), 2);
    NVX_cleanup();
    ASSERT_EQ(NVX_startup(), 0);
    EXPECT_EQ(nvx::HostCacheSize(), 0u) << "the last clean-up purges both stores";
}

}  // namespace
