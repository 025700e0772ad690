// Which families the start-up probe found usable, as NVX_GetHostSupportedProtocol
// reports them per method.
#include <gtest/gtest.h>

#include "addressing/method_table.h"
#include "frame/library.h"
#include "nvx.h"
#include "support/started_library.h"

namespace {

TEST(HostSupportedProtocolDeathTest, IsZeroForEveryNameBeforeTheFirstStartup) {
    // A fresh process: nothing in this one may have started the library yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int any = NVX_GetHostSupportedProtocol("tcp") | NVX_GetHostSupportedProtocol("ipx") |
                      NVX_GetHostSupportedProtocol("snmpudp");
            std::exit(any == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

using HostSupportedProtocolTest = nvx::test::StartedLibraryTest;

TEST_F(HostSupportedProtocolTest, EveryMethodReportsTheFlagOfItsFamily) {
    // Loopback TCP always opens; so every IPv4 method must report 1.
    ASSERT_EQ(nvx::IpSupported(), 1);
    for (const nvx::MethodEntry* row = nvx::MethodTable(); row->name; ++row) {
        int expected = row->family == NVX_AF_IPX ? nvx::IpxSupported() : nvx::IpSupported();
        EXPECT_EQ(NVX_GetHostSupportedProtocol(row->name), expected) << row->name;
    }
}

TEST_F(HostSupportedProtocolTest, MatchesNamesWithoutRegardToCase) {
    EXPECT_EQ(NVX_GetHostSupportedProtocol("TCP"), 1);
    EXPECT_EQ(NVX_GetHostSupportedProtocol("SnmpUdp"), 1);
    EXPECT_EQ(NVX_GetHostSupportedProtocol("IPX"), NVX_GetHostSupportedProtocol("ipx"));
}

TEST_F(HostSupportedProtocolTest, UnknownOrNullNamesGiveZero) {
    for (const char* name : {"", "tcpx", "tc", "nosuchmethod"}) {
        EXPECT_EQ(NVX_GetHostSupportedProtocol(name), 0) << name;
    }
    EXPECT_EQ(NVX_GetHostSupportedProtocol(nullptr), 0);
}

TEST(HostSupportedProtocol, FlagsOutliveTheCleanup) {
    ASSERT_EQ(NVX_startup(), 0);
    ASSERT_EQ(NVX_cleanup(), 0);
    EXPECT_EQ(NVX_GetHostSupportedProtocol("tcp"), 1);
}

}  // namespace
