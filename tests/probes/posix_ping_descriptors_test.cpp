// NVX_ping opens one socket per call and closes it whatever the outcome: the
// process holds as many descriptors afterwards as before.
#include <gtest/gtest.h>

#include <memory>

#include "ipx_responder.h"
#include "ipxudp/ipx_layer.h"
#include "nvx.h"
#include "support/env.h"
#include "support/posix_fds.h"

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

TEST(PingDescriptors, ARefusedIpxSocketLeavesNothingOpen) {
    nvx::test::ScopedEnv off(nvx::ipx::kEnvironmentVariable, std::nullopt);
    ASSERT_EQ(NVX_startup(), 0);
    const int before = nvx::test::CountOpenDescriptors();
    EXPECT_EQ(NVX_ping("00000000.00007F000001", nullptr, 1, 200, nullptr), -1);
    EXPECT_EQ(nvx::test::CountOpenDescriptors(), before);
    EXPECT_EQ(NVX_cleanup(), 0);
}

}  // namespace
