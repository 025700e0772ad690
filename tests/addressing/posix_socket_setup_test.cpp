// Set-up calls that fail leave no descriptor open: counted through /proc, so POSIX
// only.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "nvx.h"
#include "socket_setup_fixture.h"
#include "support/net.h"
#include "support/posix_fds.h"

namespace {

using nvx::test::CountOpenDescriptors;
using nvx_test::SocketSetupTest;

// The call is a plain function pointer, which works because the lambdas below capture nothing; the
// ports they need arrive as arguments instead.
struct FailingSetup {
    const char* what;
    // refusing: a port that refuses connections; busy: a port a listener holds
    NVX_SOCKET (*call)(int refusing, int busy);
};

class FailingSetupTest : public SocketSetupTest,
                         public ::testing::WithParamInterface<FailingSetup> {};

// Both helper sockets are opened before the first count, so they belong to the baseline and stay
// open across the second. A difference can then only come from the call under test.
TEST_P(FailingSetupTest, LeavesNoDescriptorOpen) {
    // Holding the bound socket for the whole test keeps its port from being given to someone else,
    // who might start to listen there.
    const nvx::test::Socket holder(NVX_SetupListenSocket("tcp", 0, 0));  // bound, not listening
    const nvx::test::Socket listener(NVX_SetupTCPListenSocket(0, 0));
    ASSERT_TRUE(holder.valid());
    ASSERT_TRUE(listener.valid());
    const int before = CountOpenDescriptors();
    // Guards the comparison below: if counting itself did not work, two equal useless counts would
    // pass.
    ASSERT_GT(before, 0);
    EXPECT_EQ(GetParam().call(PortOf(holder.get()), PortOf(listener.get())), NVX_INVALID_SOCKET);
    EXPECT_EQ(CountOpenDescriptors(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailingSetupTest,
    ::testing::Values(
        // Fails after the socket was opened: it must be closed again.
        FailingSetup{
            "no listener",
            [](int refusing, int) { return NVX_SetupTCPConnectSocket(nullptr, refusing); }},
        FailingSetup{"port in use",
                     [](int, int busy) { return NVX_SetupTCPListenSocket(busy, 0); }},
        FailingSetup{"nonblocking port in use",
                     [](int, int busy) { return NVX_SetupListenSocket("tcp", busy, 1); }},
        // Fails before any socket is opened.
        FailingSetup{"spxstream",
                     [](int, int) { return NVX_SetupListenSocket("spxstream", 0, 0); }},
        FailingSetup{"unknown method",
                     [](int, int) { return NVX_SetupListenSocket("tcpx", 0, 0); }},
        FailingSetup{"null method", [](int, int) { return NVX_SetupListenSocket(nullptr, 0, 0); }},
        FailingSetup{
            "unknown connect method",
            [](int refusing, int) { return NVX_SetupConnectSocket("nosuch", nullptr, refusing); }},
        FailingSetup{
            "bad dotted host",
            [](int refusing, int) { return NVX_SetupTCPConnectSocket("999.1.1.1", refusing); }},
        FailingSetup{"empty host",
                     [](int refusing, int) { return NVX_SetupUDPConnectSocket("", refusing); }}),
    [](const ::testing::TestParamInfo<FailingSetup>& param_info) {
        // GoogleTest allows only letters, digits and underscores in these names, so "port in use"
        // becomes "port_in_use". The names must also stay distinct after this change. The cast is
        // there because isalnum is undefined for negative char values.
        std::string name;
        for (const char* p = param_info.param.what; *p; ++p) {
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

// No fixture, so the library is not started. The calls must fail and also leave the descriptor
// count as it was.
TEST(SocketSetupBeforeStartupTest, OpensNothing) {
    const int before = CountOpenDescriptors();
    EXPECT_EQ(NVX_SetupTCPListenSocket(0, 0), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_SetupConnectSocket("udp", nullptr, 1), NVX_INVALID_SOCKET);
    EXPECT_EQ(CountOpenDescriptors(), before);
}

}  // namespace
