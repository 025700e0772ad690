// A started library and small socket helpers for the set-up tests.
#pragma once

#include <gtest/gtest.h>

#include "addressing/sockaddr16.h"
#include "frame/platform.h"
#include "nvx.h"

namespace nvx_test {

class SocketSetupTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(NVX_startup(), 0); }
    void TearDown() override { NVX_cleanup(); }

    static nvx::SockAddr16 Name(NVX_SOCKET s) {
        nvx::SockAddr16 a;
        int len = sizeof a.bytes;
        EXPECT_EQ(NVX_getsockname(s, a.sa(), &len), 0);
        return a;
    }
    static int PortOf(NVX_SOCKET s) { return NVX_ntohs(Name(s).port_net()); }
    // Waits at most a second for s to become readable.
    static bool Readable(NVX_SOCKET s) {
        NVX_fd_set rd;
        NVX_FD_ZERO(&rd);
        NVX_FD_SET(s, &rd);
        return nvx::os::SelectMs(&rd, nullptr, nullptr, 1000) == 1;
    }
    // The error a plain blocking connect to 127.0.0.1:port leaves behind; 0 when it
    // connected.
    static int RawConnectError(int port) {
        const NVX_SOCKET s = NVX_socket(2, 1, 0);
        EXPECT_NE(s, NVX_INVALID_SOCKET);
        nvx::SockAddr16 a;
        EXPECT_EQ(NVX_FillAddr("127.0.0.1", 2, port, a.sa()), 0);
        const int error = NVX_connect(s, a.sa(), 16) == 0 ? 0 : NVX_getlasterror();
        NVX_closesocket(s);
        return error;
    }
};

}  // namespace nvx_test
