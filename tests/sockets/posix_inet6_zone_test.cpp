// Zones that name an interface of this host: read to its index by name or number,
// written back by name.
#include <net/if.h>

#include <gtest/gtest.h>

#include <string>

#include "sockets/inet6_text.h"

namespace {

std::string Format(const nvx::NetAddress& a) {
    char buf[nvx::kNetAddressTextSize];
    nvx::FormatNetAddress(a, buf, sizeof buf);
    return buf;
}

TEST(Inet6ZoneTest, AnInterfaceNameAndItsIndexBothReadAndWriteAsTheName) {
    const unsigned lo = if_nametoindex("lo");
    ASSERT_NE(lo, 0u);
    nvx::NetAddress by_name;
    ASSERT_TRUE(nvx::ParseIpLiteral("fe80::1%lo", &by_name));
    EXPECT_EQ(by_name.scope_id, lo);
    EXPECT_EQ(Format(by_name), "fe80::1%lo");
    nvx::NetAddress by_index;
    ASSERT_TRUE(nvx::ParseIpLiteral(("[fe80::1%" + std::to_string(lo) + "]").c_str(), &by_index));
    EXPECT_TRUE(by_index.SameHost(by_name));
    EXPECT_EQ(Format(by_index), "fe80::1%lo");
}

}  // namespace
