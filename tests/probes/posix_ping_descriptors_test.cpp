// NVX_ping opens one socket per call and closes it whatever the outcome: the
// process holds as many descriptors afterwards as before.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "frame/portability.h"
#include "ipx_responder.h"
#include "ipxudp/ipx_layer.h"
#include "nvx.h"
#include "posix_private_net.h"
#include "support/env.h"
#include "support/posix_descriptor_check.h"
#include "support/posix_fds.h"
#include "support/timing.h"

namespace {

using nvx::test::Answer;
using nvx::test::Arrival;

TEST(PingDescriptors, TheIpxProbeSocketIsClosedWhateverTheResult) {
    nvx::test::ScopedEnv on(nvx::ipx::kEnvironmentVariable, "1");
    ASSERT_EQ(NVX_startup(), 0);
    const uint8_t node[6] = {0, 0, 127, 0, 0, 1};
    nvx::test::IpxResponder device([&node](int, const Arrival& f) {
        const nvx::SockAddr16 me = nvx::test::IpxAddress(0, node, nvx::test::kDiagSocket);
        return std::vector<Answer>{
            {0, nvx::test::IpxFrame(me, nvx::test::FrameSource(f.bytes), {1})}};
    });
    if (!device.error().empty()) {
        NVX_cleanup();
        GTEST_SKIP() << "UDP port 1110 on 127.0.0.1 is taken";
    }
    const struct {
        const char* what;
        const char* text;
        int result;
    } cases[] = {
        {"answered", "00000000.00007F000001", 0},
        {"silent", "00000000.00007F000009", -1},
        {"all-ones network", "FFFFFFFF.00007F000001", -1},
        {"no IPv4 counterpart", "00000000.00A0C9123456", -1},
    };
    for (const auto& c : cases) {
        const int before = nvx::test::CountOpenDescriptors();
        uint32_t elapsed = 0;
        EXPECT_EQ(NVX_ping(c.text, nullptr, 1, 200, &elapsed), c.result) << c.what;
        EXPECT_EQ(nvx::test::CountOpenDescriptors(), before) << c.what;
    }
    EXPECT_EQ(NVX_cleanup(), 0);
}

// Runs a probe of target that nobody answers in a thread and stops the library while
// it waits (once in_wait says so, at most 3 s on): the probe ends with -1 and closes
// its socket all the same, since the library never refuses to close a socket it
// opened itself.
void ProbeAcrossTheLastCleanUp(const char* target, const std::function<bool()>& in_wait) {
    nvx::test::NoDescriptorLeak check(std::string("a probe of ") + target + " across NVX_cleanup");
    ASSERT_EQ(NVX_startup(), 0);
    int result = 0;
    std::thread probe([&result, target] { result = NVX_ping(target, nullptr, 1, 1000, nullptr); });
    bool waiting = false;
    for (int i = 0; i < 300 && !(waiting = in_wait()); ++i) nvx::SleepMs(10);
    EXPECT_TRUE(waiting) << target;
    EXPECT_EQ(NVX_cleanup(), 0);
    probe.join();
    EXPECT_EQ(result, -1) << target;
}

TEST(PingDescriptors, AnIpxProbeOverlappingTheLastCleanUpLeavesNothingOpen) {
    nvx::test::ScopedEnv on(nvx::ipx::kEnvironmentVariable, "1");
    nvx::test::IpxResponder device(nullptr);  // receives the request, never answers
    if (!device.error().empty()) GTEST_SKIP() << "UDP port 1110 on 127.0.0.1 is taken";
    ProbeAcrossTheLastCleanUp("00000000.00007F000001",
                              [&device] { return !device.Arrivals().empty(); });
}

// The raw ICMP socket, in a network namespace whose loopback answers no echo.
TEST(PingDescriptors, AnIcmpProbeOverlappingTheLastCleanUpLeavesNothingOpen) {
    nvx::test::InPrivateNetwork(/*answer_echo=*/false, [] {
        nvx::test::Stopwatch since;
        // No device to watch: the probe has sent and waits well within 200 ms.
        ProbeAcrossTheLastCleanUp("127.0.0.1", [&since] { return since.ElapsedMs() >= 200; });
    });
}

TEST(PingDescriptors, ARefusedIpxSocketLeavesNothingOpen) {
    nvx::test::ScopedEnv off(nvx::ipx::kEnvironmentVariable, std::nullopt);
    ASSERT_EQ(NVX_startup(), 0);
    const int before = nvx::test::CountOpenDescriptors();
    EXPECT_EQ(NVX_ping("00000000.00007F000001", nullptr, 1, 200, nullptr), -1);
    EXPECT_EQ(nvx::test::CountOpenDescriptors(), before);
    EXPECT_EQ(NVX_cleanup(), 0);
}

}  // namespace
