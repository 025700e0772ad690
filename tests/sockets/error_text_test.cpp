// NVX_strerror: the library's own codes, the platform's, and the codes real failing
// calls leave behind all have words.
#include <climits>
#include <cstdint>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "frame/platform.h"
#include "frame/sockaddr16.h"
#include "nvx.h"
#include "support/net.h"
#include "support/started_library.h"

namespace {

using nvx::test::BoundSocket;
using nvx::test::FreePort;
using nvx::test::LoopbackAddr;
using nvx::test::Socket;

constexpr char kUnknown[] = "unknown error code";

struct CodeCase {
    int code;
    const char* text;
};

class FixedText : public ::testing::TestWithParam<CodeCase> {};

// The codes named in nvx_codes.h have the same words on both platforms, whatever
// their numbers.
TEST_P(FixedText, EachCodeHasItsText) {
    EXPECT_STREQ(NVX_strerror(GetParam().code), GetParam().text) << GetParam().code;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, FixedText,
    ::testing::Values(
        CodeCase{0, "no error"},
        CodeCase{-1, "failed without an error code (or the library is not started)"},
        CodeCase{9999, "the stream failed without a socket error (end of data or a time-out)"},
        CodeCase{11001, "host not found"},
        CodeCase{11002, "the name service did not answer; try again later"},
        CodeCase{11003, "the name service failed"},
        CodeCase{11004, "the name has no address of the kind asked for"},
        CodeCase{NVX_EWOULDBLOCK, "Resource temporarily unavailable"},
        CodeCase{NVX_EINPROGRESS, "Operation now in progress"},
        CodeCase{NVX_EMSGSIZE, "Message too long"},
        CodeCase{NVX_ECONNRESET, "Connection reset by peer"},
        CodeCase{NVX_ETIMEDOUT, "Connection timed out"}, CodeCase{123456, kUnknown},
        CodeCase{INT_MIN, kUnknown}, CodeCase{-2, kUnknown}));

// Every platform number the library sets by name has words of its own.
TEST(PlatformText, EveryNamedPlatformCodeIsKnownAndDistinct) {
    const nvx::os::Constants& c = nvx::os::Consts();
    const int codes[] = {c.err_would_block,    c.err_in_progress,      c.err_msg_size,
                         c.err_conn_reset,     c.err_timed_out,        c.err_addr_in_use,
                         c.err_access,         c.err_af_not_supported, c.err_invalid,
                         c.err_no_memory,      c.err_no_buffers,       c.err_fault,
                         c.err_addr_not_avail, c.err_bad_socket};
    for (size_t i = 0; i < std::size(codes); ++i) {
        const char* text = NVX_strerror(codes[i]);
        ASSERT_NE(text, nullptr);
        EXPECT_STRNE(text, kUnknown) << codes[i];
        for (size_t j = 0; j < i; ++j) {
            if (codes[j] != codes[i]) {
                EXPECT_STRNE(NVX_strerror(codes[j]), text) << codes[i];
            }
        }
    }
}

class FailedCallText : public nvx::test::StartedLibraryTest {
  protected:
    // The text of what the failing call left, which must be the platform's code.
    static void ExpectKnown(int expected) {
        const int code = NVX_getlasterror();
        EXPECT_EQ(code, expected);
        EXPECT_STRNE(NVX_strerror(code), kUnknown) << code;
    }
};

TEST_F(FailedCallText, ARefusedConnectWouldBlockReceiveAndTakenPortHaveWords) {
    const nvx::os::Constants& c = nvx::os::Consts();

    Socket unknown_family(NVX_socket(99, nvx::test::kDatagram, 0));
    ASSERT_FALSE(unknown_family.valid());
    ExpectKnown(c.err_af_not_supported);

    Socket udp = BoundSocket(nvx::test::kDatagram);
    ASSERT_TRUE(udp.valid());
    uint32_t on = 1;
    ASSERT_EQ(NVX_ioctlsocket(udp.get(), c.cmd_fionbio, &on, sizeof on), 0);
    char buf[8];
    ASSERT_EQ(NVX_recv(udp.get(), buf, sizeof buf, 0), -1);
    ExpectKnown(c.err_would_block);

    Socket second(NVX_socket(nvx::test::kInet, nvx::test::kDatagram, 0));
    ASSERT_TRUE(second.valid());
    nvx::SockAddr16 taken = LoopbackAddr(nvx::test::PortOf(udp.get()));
    ASSERT_EQ(NVX_bind(second.get(), taken.sa(), sizeof taken.bytes), -1);
    ExpectKnown(c.err_addr_in_use);

    const uint16_t nobody = FreePort(nvx::test::kStream);
    ASSERT_NE(nobody, 0);
    Socket tcp(NVX_socket(nvx::test::kInet, nvx::test::kStream, 0));
    ASSERT_TRUE(tcp.valid());
    nvx::SockAddr16 to = LoopbackAddr(nobody);
    ASSERT_EQ(NVX_connect(tcp.get(), to.sa(), sizeof to.bytes), -1);
    const int refused = NVX_getlasterror();
    EXPECT_STRNE(NVX_strerror(refused), kUnknown) << refused;
    EXPECT_NE(std::string(NVX_strerror(refused)).find("refused"), std::string::npos)
        << NVX_strerror(refused);
}

}  // namespace
