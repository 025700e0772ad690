// Look-ups through the operating system's own resolver, no seams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/platform.h"
#include "nvx.h"

namespace {

class ResolverTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(NVX_startup(), 0); }
    void TearDown() override { NVX_cleanup(); }
};

TEST_F(ResolverTest, LocalhostResolvesToLoopback) {
    uint32_t addr = 0;
    char name[64] = {};
    ASSERT_EQ(NVX_HostCacheRetrieval(nullptr, "localhost", name, sizeof name, &addr), 0);
    // The address is in network byte order, so its first byte in memory is 127 whatever the byte
    // order of the host.
    uint8_t bytes[4];
    std::memcpy(bytes, &addr, 4);
    EXPECT_EQ(bytes[0], 127);
    EXPECT_NE(name[0], '\0');
}

TEST_F(ResolverTest, OwnHostNameResolvesToItsFirstAddress) {
    char host[256] = {};
    ASSERT_EQ(NVX_gethostname(host, sizeof host), 0);
    // What the platform answers without the cache in front.
    struct hostent* raw = _NVX_gethostbyname(host, nvx::os::ThreadHostRecord(), nullptr);
    // Not every machine can resolve its own name; that is a matter of its set-up, so the test is
    // skipped and not failed.
    if (!raw) GTEST_SKIP() << "the system resolver does not know this host's name " << host;
    const nvx::os::HostView v = nvx::os::ViewHost(raw);
    // Four bytes are copied from the address below, so its length is checked first.
    ASSERT_EQ(v.length, 4);
    uint32_t expected;
    std::memcpy(&expected, v.addr_list[0], 4);
    // Copied into a string so that the later comparison does not depend on what the next look-up
    // does to the record.
    const std::string official = v.name;

    uint32_t addr = 0;
    char name[256] = {};
    ASSERT_EQ(NVX_HostCacheRetrieval(nullptr, host, name, sizeof name, &addr), 0);
    EXPECT_EQ(addr, expected);
    EXPECT_EQ(name, official);
    // Asked by its official name, the same entry answers.
    uint32_t again = 0;
    // A null name buffer of size 0 asks for the address alone.
    EXPECT_EQ(NVX_HostCacheRetrieval(nullptr, official.c_str(), nullptr, 0, &again), 0);
    EXPECT_EQ(again, expected);
}

}  // namespace
