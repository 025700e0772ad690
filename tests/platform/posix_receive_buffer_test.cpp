// A socket's receive queue grows past the system's usual limit where the process may
// (root), and as far as that limit otherwise.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "frame/platform.h"
#include "support/net.h"
#include "support/posix_process.h"

namespace nvx {
namespace {

int QueueBytes(NVX_SOCKET s) {
    int bytes = 0;
    int len = sizeof bytes;
    return os::GetSockOpt(s, SOL_SOCKET, SO_RCVBUF, &bytes, &len) == 0 ? bytes : -1;
}

TEST(PosixReceiveBuffer, GrowsBeyondTheUsualLimitWhereAllowed) {
    test::Socket udp(os::Socket(AF_INET, SOCK_DGRAM, 0));
    ASSERT_TRUE(udp.valid());
    const int before = QueueBytes(udp.get());
    ASSERT_GT(before, 0);
    constexpr int kAsked = 16 << 20;
    os::EnlargeReceiveBuffer(udp.get(), kAsked);
    const int after = QueueBytes(udp.get());
    if (test::IsRoot()) {
        // Linux reports twice what was set, its bookkeeping included.
        EXPECT_GE(after, kAsked);
    } else {
        EXPECT_GE(after, before);
    }
}

}  // namespace
}  // namespace nvx
