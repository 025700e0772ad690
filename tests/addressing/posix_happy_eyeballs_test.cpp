// Happy Eyeballs in a namespace the test makes: a name with one silent address (an
// on-link neighbour that never answers) and one that accepts (a listener on the
// loopback address of the other family). The connect races past the silent one within
// the attempt delay, whichever family is silent, and closes the losing attempt. Root.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "fake_name_service.h"
#include "frame/platform.h"
#include "nvx.h"
#include "support/net.h"
#include "support/posix_fds.h"
#include "support/posix_netns.h"

namespace {

using nvx::test::ChildOutcome;
using nvx_test::Addr;
using nvx_test::Addr6;
using nvx_test::FakeNameService;

constexpr int kChildTimeoutMs = 20000;

class HappyEyeballsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string why = nvx::test::NamedNetnsUnavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        ns_ = nvx::test::Netns::Create("he");
        ASSERT_TRUE(ns_);
        ASSERT_TRUE(ns_->IpOk({"link", "set", "lo", "up"}));
        // The far end has no address: whatever is sent to the link is never answered.
        ASSERT_TRUE(ns_->IpOk({"link", "add", "he0", "type", "veth", "peer", "name", "he1"}));
        ASSERT_TRUE(ns_->IpOk({"link", "set", "he0", "up"}));
        ASSERT_TRUE(ns_->IpOk({"link", "set", "he1", "up"}));
        ASSERT_TRUE(ns_->IpOk({"addr", "add", "10.77.0.1/24", "dev", "he0"}));
        ASSERT_TRUE(ns_->IpOk({"addr", "add", "2001:db8:77::1/64", "dev", "he0", "nodad"}));
    }

    // Connects to name with family in the namespace, a listener of the accepting
    // family waiting on its loopback address; checks the winner's family, the time
    // taken and that only the winner is left open.
    void Race(const char* name, int32_t family, const char* listen_on, int min_ms, int max_ms) {
        const nvx::test::ChildResult r = nvx::test::RunInNetns(
            *ns_,
            [&] {
                FakeNameService::Install();
                nvx::os::seams::SetTickClock(nullptr);
                FakeNameService::AddHost(
                    {"silent6.lab", {}, Addr(127, 0, 0, 1), {Addr6("2001:db8:77::99")}});
                FakeNameService::AddHost({"silent4.lab", {}, Addr(10, 77, 0, 99), {Addr6("::1")}});
                ASSERT_EQ(NVX_startup(), 0);
                NVX_SockAddrStorage addr;
                const int len = NVX_FillAddrStorage(listen_on, NVX_FAMILY_IPV4_FIRST, 0, &addr);
                nvx::NetAddress a;
                ASSERT_TRUE(
                    nvx::os::FromNative(reinterpret_cast<struct sockaddr*>(&addr), len, &a));
                nvx::test::Socket listener(
                    NVX_socket(nvx::os::NativeFamily(a.family), nvx::test::kStream, 0));
                ASSERT_EQ(NVX_bind(listener.get(), reinterpret_cast<struct sockaddr*>(&addr), len),
                          0);
                ASSERT_EQ(NVX_listen(listener.get(), 4), 0);
                int room = NVX_SOCKADDR_STORAGE_SIZE;
                ASSERT_EQ(NVX_getsockname(listener.get(), reinterpret_cast<struct sockaddr*>(&addr),
                                          &room),
                          0);
                int port = 0;
                char text[64];
                ASSERT_EQ(NVX_FormatAddrStorage(&addr, text, sizeof text, &port), 0);

                const int before = nvx::test::CountOpenDescriptors();
                const auto start = std::chrono::steady_clock::now();
                nvx::test::Socket s(NVX_ConnectDevice("tcp", name, port, family, 5000));
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count();
                ASSERT_TRUE(s.valid()) << NVX_getlasterror();
                EXPECT_GE(ms, min_ms);
                EXPECT_LE(ms, max_ms);
                EXPECT_EQ(nvx::test::CountOpenDescriptors(), before + 1)
                    << "the losing attempt must be closed";
                NVX_SockAddrStorage peer;
                int peer_len = NVX_SOCKADDR_STORAGE_SIZE;
                ASSERT_EQ(
                    NVX_getpeername(s.get(), reinterpret_cast<struct sockaddr*>(&peer), &peer_len),
                    0);
                char peer_text[64];
                ASSERT_EQ(NVX_FormatAddrStorage(&peer, peer_text, sizeof peer_text, nullptr), 0);
                EXPECT_STREQ(peer_text, listen_on);
                s.Reset();
                listener.Reset();
                NVX_cleanup();
                FakeNameService::Uninstall();
            },
            kChildTimeoutMs);
        EXPECT_EQ(r.outcome, ChildOutcome::kPassed) << r.detail;
    }

    std::unique_ptr<nvx::test::Netns> ns_;
};

// The attempt delay is 250 ms; the silent neighbour would take seconds to fail.
constexpr int kAfterDelay = 240;
constexpr int kWellBeforeNeighbourFails = 1000;

TEST_F(HappyEyeballsTest, ASilentIpv6AddressLosesToIpv4AfterTheAttemptDelay) {
    Race("silent6.lab", NVX_FAMILY_IPV6_FIRST, "127.0.0.1", kAfterDelay, kWellBeforeNeighbourFails);
}

TEST_F(HappyEyeballsTest, ASilentIpv4AddressLosesToIpv6AfterTheAttemptDelay) {
    Race("silent4.lab", NVX_FAMILY_IPV4_FIRST, "::1", kAfterDelay, kWellBeforeNeighbourFails);
}

TEST_F(HappyEyeballsTest, TheAcceptingFamilyFirstConnectsAtOnce) {
    Race("silent4.lab", NVX_FAMILY_IPV6_FIRST, "::1", 0, kAfterDelay);
}

}  // namespace
