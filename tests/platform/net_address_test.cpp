// The address of either family through the platform's own records and back.
#include <gtest/gtest.h>

#include "frame/platform.h"
#include "sockets/inet6_text.h"

namespace {

using nvx::NetAddress;

TEST(NetAddressTest, BothFamiliesGoToThePlatformRecordAndBackWithPortAndScope) {
    NetAddress v6;
    ASSERT_TRUE(nvx::ParseIpLiteral("fe80::1:2%4000000003", &v6));
    v6.port_net = 0x3412;
    NetAddress v4 = NetAddress::Ipv4(0x0100007F, 0x5000);
    for (const NetAddress& a : {v6, v4}) {
        nvx::os::SockAddrStorage native;
        const int len = nvx::os::ToNative(a, &native);
        ASSERT_GT(len, 0);
        NetAddress back;
        ASSERT_TRUE(nvx::os::FromNative(native.sa(), len, &back));
        EXPECT_TRUE(back.SameHost(a));
        EXPECT_EQ(back.port_net, a.port_net);
        // A record cut short is no address.
        EXPECT_FALSE(nvx::os::FromNative(native.sa(), len - 1, &back));
    }
    EXPECT_EQ(nvx::os::ToNative(NetAddress{}, nullptr), 0);
    EXPECT_NE(nvx::os::NativeFamily(nvx::NetFamily::kIpv6),
              nvx::os::NativeFamily(nvx::NetFamily::kIpv4));
    EXPECT_EQ(nvx::os::NativeFamily(nvx::NetFamily::kNone), -1);
}

TEST(NetAddressTest, AnInterfaceNoneHasHasNoNameAndNoIndex) {
    char name[32];
    EXPECT_FALSE(nvx::os::InterfaceName(4000000003u, name, sizeof name));
    EXPECT_FALSE(nvx::os::InterfaceName(0, name, sizeof name));
    EXPECT_EQ(nvx::os::InterfaceIndex("nvxnosuch0"), 0u);
    EXPECT_EQ(nvx::os::InterfaceIndex(""), 0u);
}

TEST(NetAddressTest, TheResolverReadsLiteralsOfBothFamiliesWithoutAsking) {
    nvx::os::NameAddresses out;
    ASSERT_EQ(nvx::os::LookUpAddresses("::1", &out), 0);
    ASSERT_EQ(out.count, 1);
    EXPECT_TRUE(out.addrs[0].is_ipv6());
    EXPECT_EQ(out.addrs[0].bytes[15], 1);
    ASSERT_EQ(nvx::os::LookUpAddresses("127.0.0.1", &out), 0);
    ASSERT_EQ(out.count, 1);
    EXPECT_EQ(out.addrs[0].ipv4_net(), nvx::NetAddress::Ipv4(0x0100007F, 0).ipv4_net());
    EXPECT_EQ(nvx::os::LookUpAddresses(nullptr, &out), -1);
}

}  // namespace
