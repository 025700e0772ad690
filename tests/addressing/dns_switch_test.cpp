// With the DNSLookup switch off nothing is asked of the name service; dotted texts
// and "localhost" still fill.
#include <gtest/gtest.h>

#include <string>

#include "addressing/host_cache.h"
#include "fake_name_service.h"
#include "frame/platform.h"
#include "nvx.h"
#include "support/temp_registry.h"

namespace {

using nvx_test::Addr;
using nvx_test::FakeNameService;

// The host is registered under a name, a dotted alias and an address that the fake would answer if
// asked, so a failed look-up in these tests comes from the switch and not from an unknown host.
class DnsOffTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The switch is written and the fake installed before NVX_startup, so the library does not
        // run with the real name functions in these tests.
        registry_.Write(std::string("[") + nvx::test::kConfigSection + "]\nDNSLookup=Off\n");
        FakeNameService::Install();
        FakeNameService::AddHost({"printer7.lab", {"127.0.0.1"}, Addr(10, 7, 7, 7)});
        ASSERT_EQ(NVX_startup(), 0);
    }
    void TearDown() override {
        NVX_cleanup();
        FakeNameService::Uninstall();
    }
    nvx::test::TempRegistry registry_;
};

TEST_F(DnsOffTest, NamesFailWhileDottedTextsAndLocalhostStillFill) {
    struct hostent* h = nvx::os::ThreadHostRecord();
    EXPECT_EQ(NVX_gethostbyname("printer7.lab", h, nullptr), nullptr);
    // Dotted text fails as a host look-up too, although NVX_FillAddr converts the same text
    // further down without a question.
    EXPECT_EQ(NVX_gethostbyname("127.0.0.1", h, nullptr), nullptr);
    const uint32_t a = Addr(10, 7, 7, 7);
    EXPECT_EQ(NVX_gethostbyaddr(&a, 4, 2, h, nullptr), nullptr);
    uint8_t sa[16];
    auto* out = reinterpret_cast<struct sockaddr*>(sa);
    EXPECT_EQ(NVX_FillAddr("printer7.lab", 2, 1, out), -1);
    EXPECT_EQ(NVX_FillAddr("10.1.2.3", 2, 1, out), 0);
    EXPECT_EQ(NVX_FillAddr("LOCALHOST", 2, 1, out), 0);
    EXPECT_EQ(NVX_FillAddr("127.0.0.1", 2, 1, out), 0);
    EXPECT_EQ(FakeNameService::TotalCalls(), 0);
}

TEST_F(DnsOffTest, EveryMissLeavesANegativeEntry) {
    uint32_t addr = 0;
    // The first question carries a name alone and the second an address alone. The entry left by
    // the first does not answer the second, so two entries remain.
    EXPECT_EQ(NVX_HostCacheRetrieval(nullptr, "printer7.lab", nullptr, 0, &addr), -1);
    const uint32_t a = Addr(10, 7, 7, 7);
    EXPECT_EQ(NVX_HostCacheRetrieval(&a, nullptr, nullptr, 0, &addr), -1);
    EXPECT_EQ(nvx::HostCacheSize(), 2u);
    EXPECT_EQ(FakeNameService::TotalCalls(), 0);
}

TEST_F(DnsOffTest, NamesOfEitherFamilyFailWhileLiteralsStillResolve) {
    nvx::os::NameAddresses out;
    using nvx::ResolveStatus;
    EXPECT_EQ(nvx::ResolveAddresses("printer7.lab", nvx::FamilyOrder::kIpv4First, &out),
              ResolveStatus::kUnresolved);
    EXPECT_EQ(nvx::ResolveAddresses("printer7.lab", nvx::FamilyOrder::kIpv6Only, &out),
              ResolveStatus::kUnresolved);
    EXPECT_EQ(nvx::HostCacheSize(), 1u) << "the refusal is a negative entry";
    ASSERT_EQ(nvx::ResolveAddresses("fe80::1%1", nvx::FamilyOrder::kIpv6Only, &out),
              ResolveStatus::kResolved);
    EXPECT_EQ(out.count, 1);
    ASSERT_EQ(nvx::ResolveAddresses("[::ffff:10.0.0.1]", nvx::FamilyOrder::kIpv4Only, &out),
              ResolveStatus::kResolved);
    EXPECT_EQ(FakeNameService::TotalCalls(), 0);
}

TEST_F(DnsOffTest, AnIpv6AddressGetsNoNameAndANegativeEntry) {
    FakeNameService::AddHost({"printer8.lab", {}, 0, {nvx_test::Addr6("2001:db8::8")}});
    NVX_SockAddrStorage addr;
    ASSERT_GT(NVX_FillAddrStorage("2001:db8::8", NVX_FAMILY_IPV6_ONLY, 0, &addr), 0);
    char name[64] = "unchanged";
    EXPECT_EQ(NVX_ResolveAddrName(&addr, name, sizeof name), -1);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(nvx::HostCacheSize(), 1u);
    EXPECT_EQ(FakeNameService::TotalCalls(), 0);
}

}  // namespace
