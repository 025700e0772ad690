// A started library and small socket helpers for the set-up tests.
#pragma once

#include <gtest/gtest.h>

#include "frame/sockaddr16.h"
#include "nvx.h"
#include "support/net.h"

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
    static int PortOf(NVX_SOCKET s) { return nvx::test::PortOf(s); }
    static bool Readable(NVX_SOCKET s) { return nvx::test::WaitReadable(s, 1000); }
    // The error a plain blocking connect to 127.0.0.1:port leaves behind; 0 when it
    // connected.
    static int RawConnectError(int port) {
        nvx::test::Socket s(NVX_socket(nvx::test::kInet, nvx::test::kStream, 0));
        EXPECT_TRUE(s.valid());
        const nvx::SockAddr16 a = nvx::test::LoopbackAddr(static_cast<uint16_t>(port));
        return NVX_connect(s.get(), a.sa(), 16) == 0 ? 0 : NVX_getlasterror();
    }
};

}  // namespace nvx_test
