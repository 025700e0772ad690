// Look-ups through the operating system's own resolver, no seams.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <set>

#include "nvx.h"
#include "scoped_registry.h"

namespace {

class ResolverTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(NVX_startup(), 0); }
    void TearDown() override { NVX_cleanup(); }
    nvx_test::ScopedRegistry registry_;
};

// The host's IPv4 addresses for name, as the system's resolver tells them.
std::set<uint32_t> SystemAddresses(const char* name) {
    std::set<uint32_t> found;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0) return found;
    for (addrinfo* a = list; a; a = a->ai_next) {
        found.insert(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
    }
    freeaddrinfo(list);
    return found;
}

TEST_F(ResolverTest, LocalhostResolvesToLoopback) {
    uint32_t addr = 0;
    char name[64] = {};
    ASSERT_EQ(NVX_HostCacheRetrieval(nullptr, "localhost", name, sizeof name, &addr), 0);
    EXPECT_EQ(ntohl(addr) >> 24, 127u);
    EXPECT_NE(name[0], '\0');
}

TEST_F(ResolverTest, OwnHostNameResolvesToOneOfItsAddresses) {
    char host[256] = {};
    ASSERT_EQ(NVX_gethostname(host, sizeof host), 0);
    const std::set<uint32_t> expected = SystemAddresses(host);
    if (expected.empty()) GTEST_SKIP() << "the system resolver has no IPv4 address for " << host;
    uint32_t addr = 0;
    ASSERT_EQ(NVX_HostCacheRetrieval(nullptr, host, nullptr, 0, &addr), 0);
    EXPECT_EQ(expected.count(addr), 1u);
    // The same question again, by the address this time, comes from the cache entry.
    char name[256] = {};
    EXPECT_EQ(NVX_HostCacheRetrieval(&addr, nullptr, name, sizeof name, nullptr), 0);
    EXPECT_NE(name[0], '\0');
}

}  // namespace
