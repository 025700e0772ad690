// Before start-up the guarded wrappers fail without calling the platform; the
// unguarded ones work.
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "frame/library.h"
#include "frame/platform.h"
#include "frame/sockaddr16.h"
#include "nvx.h"

namespace {

// Runs each guarded wrapper once while the library is not started and expects its own failure
// value plus a last error of -1. The suite starts the platform's sockets directly through nvx::os,
// bypassing the library's start-up, and shares one open socket among the cases. Each table entry
// holds a callable that makes the call and judges the result, so the single test body serves
// wrappers with different signatures. The Unguarded tests then show the calls that succeed in the
// same state.
struct GuardCase {
    const char* name;
    std::function<bool()> fails;  // true when the call gave its failure value
};
void PrintTo(const GuardCase& c, std::ostream* os) {
    *os << c.name;
}

// A real open socket, so that a failure can only come from the guard.
class GuardTest : public ::testing::TestWithParam<GuardCase> {
  protected:
    // Runs once for the whole suite. A failed assertion here leaves socket_ at its invalid value
    // or the platform not started.
    static void SetUpTestSuite() {
        uint16_t granted = 0;
        ASSERT_EQ(nvx::os::StartSockets(1, 1, &granted), 0);
        socket_ = nvx::os::Socket(2, 2, 0);
        ASSERT_NE(socket_, NVX_INVALID_SOCKET);
    }
    static void TearDownTestSuite() {
        // The socket is closed while the platform's sockets are still running; stopping them comes
        // last.
        nvx::os::CloseSocket(socket_);
        nvx::os::StopSockets();
    }

  public:
    // Public because the free function S(), outside the fixture, reads it for the table's lambdas.
    static NVX_SOCKET socket_;
};
NVX_SOCKET GuardTest::socket_ = NVX_INVALID_SOCKET;

TEST_P(GuardTest, FailsBeforeStartup) {
    // Checked first, since a library already started by something else would let the calls through
    // and make the results below meaningless.
    ASSERT_FALSE(nvx::IsStarted());
    EXPECT_TRUE(GetParam().fails());
    // The wrapper's own result is not enough: the guard also has to leave -1 as the last error,
    // whichever wrapper was called.
    EXPECT_EQ(NVX_getlasterror(), -1);
}

// The lambdas call this when a case runs, after SetUpTestSuite has opened the socket. Capturing
// the value while the table is built could store the invalid one.
NVX_SOCKET S() {
    return GuardTest::socket_;
}
char g_buf[64];
nvx::SockAddr16 g_addr;
// The length passed in and out by recvfrom, getpeername and getsockname, set to the full size of
// g_addr.
int g_len = sizeof g_addr;

// Records the callers fill are left alone by a guarded failure.
template <typename Record>
bool FailsUntouched(Record* (*call)(Record*)) {
    // Raw storage stands in for the record, so that every byte, padding included, has a known
    // value. The record type must fit into 256 bytes and need no more than 8-byte alignment.
    alignas(8) unsigned char raw[256];
    std::memset(raw, 0xAB, sizeof raw);
    unsigned char copy[sizeof raw];
    std::memcpy(copy, raw, sizeof raw);
    Record* out = reinterpret_cast<Record*>(raw);
    // The call has to come before the comparison, which && guarantees. A null result with even one
    // changed byte still fails the case.
    return call(out) == nullptr && std::memcmp(raw, copy, sizeof raw) == 0;
}

INSTANTIATE_TEST_SUITE_P(
    Wrappers, GuardTest,
    ::testing::Values(
        GuardCase{"socket", [] { return NVX_socket(2, 2, 0) == NVX_INVALID_SOCKET; }},
        GuardCase{"closesocket", [] { return NVX_closesocket(S()) == -1; }},
        GuardCase{"shutdown", [] { return NVX_shutdown(S(), 2) == -1; }},
        GuardCase{"bind", [] { return NVX_bind(S(), g_addr.sa(), sizeof g_addr) == -1; }},
        GuardCase{"listen", [] { return NVX_listen(S(), 1) == -1; }},
        GuardCase{"accept", [] { return NVX_accept(S(), nullptr, nullptr) == NVX_INVALID_SOCKET; }},
        GuardCase{"connect", [] { return NVX_connect(S(), g_addr.sa(), sizeof g_addr) == -1; }},
        GuardCase{"select",
                  [] {
                      NVX_fd_set rd;
                      NVX_FD_ZERO(&rd);
                      // The set holds the open socket, so select is not refused merely for having
                      // nothing to watch.
                      NVX_FD_SET(S(), &rd);
                      return NVX_select(0, &rd, nullptr, nullptr, nullptr) == -1;
                  }},
        GuardCase{"send", [] { return NVX_send(S(), "x", 1, 0) == -1; }},
        GuardCase{"sendto",
                  [] { return _NVX_sendto(S(), "x", 1, 0, g_addr.sa(), sizeof g_addr) == -1; }},
        GuardCase{"recv", [] { return NVX_recv(S(), g_buf, sizeof g_buf, 0) == -1; }},
        GuardCase{
            "recvfrom",
            [] { return NVX_recvfrom(S(), g_buf, sizeof g_buf, 0, g_addr.sa(), &g_len) == -1; }},
        GuardCase{"getsockopt",
                  [] {
                      int len = sizeof g_buf;
                      const auto& k = nvx::os::Consts();
                      return NVX_getsockopt(S(), k.sol_socket, k.so_error, g_buf, &len) == -1;
                  }},
        GuardCase{"setsockopt",
                  [] {
                      int one = 1;
                      const auto& k = nvx::os::Consts();
                      return NVX_setsockopt(S(), k.sol_socket, k.so_broadcast, &one, sizeof one) ==
                             -1;
                  }},
        GuardCase{"getpeername", [] { return NVX_getpeername(S(), g_addr.sa(), &g_len) == -1; }},
        GuardCase{"getsockname", [] { return NVX_getsockname(S(), g_addr.sa(), &g_len) == -1; }},
        GuardCase{"gethostname", [] { return NVX_gethostname(g_buf, sizeof g_buf) == -1; }},
        GuardCase{"inet_addr", [] { return NVX_inet_addr("127.0.0.1") == 0xFFFFFFFFu; }},
        GuardCase{"inet_ntoa", [] { return NVX_inet_ntoa(0, g_buf, sizeof g_buf) == nullptr; }},
        GuardCase{"gethostbyname",
                  [] {
                      return FailsUntouched<hostent>(
                          [](hostent* h) { return _NVX_gethostbyname("localhost", h, nullptr); });
                  }},
        GuardCase{"gethostbyaddr",
                  [] {
                      return FailsUntouched<hostent>([](hostent* h) {
                          const unsigned char a[4] = {127, 0, 0, 1};
                          return _NVX_gethostbyaddr(a, 4, 2, h, nullptr);
                      });
                  }},
        GuardCase{"getservbyname",
                  [] {
                      return FailsUntouched<servent>(
                          [](servent* s) { return NVX_getservbyname("http", "tcp", s, nullptr); });
                  }},
        GuardCase{"getservbyport",
                  [] {
                      return FailsUntouched<servent>([](servent* s) {
                          // The port goes in as network order; NVX_htons is unguarded and so
                          // already works here.
                          return NVX_getservbyport(NVX_htons(80), "tcp", s, nullptr);
                      });
                  }},
        GuardCase{"getprotobyname",
                  [] {
                      return FailsUntouched<protoent>(
                          [](protoent* p) { return NVX_getprotobyname("tcp", p, nullptr); });
                  }},
        GuardCase{"getprotobynumber",
                  [] {
                      return FailsUntouched<protoent>(
                          [](protoent* p) { return NVX_getprotobynumber(6, p, nullptr); });
                  }},
        GuardCase{"GetSocketInfoByMethod",
                  [] {
                      // Four sevens mark the outputs: a guarded failure has to return -1 and leave
                      // all four as they were.
                      int v[4] = {7, 7, 7, 7};
                      return NVX_GetSocketInfoByMethod("tcp", 0, &v[0], &v[1], &v[2], &v[3]) ==
                                 -1 &&
                             v[0] == 7 && v[1] == 7 && v[2] == 7 && v[3] == 7;
                  }}),
    [](const ::testing::TestParamInfo<GuardCase>& param_info) {
        // The case name becomes the end of the test's name, as in
        // Wrappers/GuardTest.FailsBeforeStartup/bind. GoogleTest wants these names unique and made
        // of letters, digits and underscores.
        return std::string(param_info.param.name);
    });

TEST(Unguarded, ByteOrderWorksBeforeStartup) {
    const uint16_t s = NVX_htons(0x1234);
    const uint32_t l = NVX_htonl(0x01020304u);
    // The results are looked at as bytes in memory, so the check holds on hosts of either byte
    // order: 0x1234 has to lie there as 0x12, 0x34.
    const unsigned char* sb = reinterpret_cast<const unsigned char*>(&s);
    const unsigned char* lb = reinterpret_cast<const unsigned char*>(&l);
    EXPECT_EQ(sb[0], 0x12);
    EXPECT_EQ(sb[1], 0x34);
    EXPECT_EQ(lb[0], 0x01);
    EXPECT_EQ(lb[3], 0x04);
    EXPECT_EQ(NVX_ntohs(s), 0x1234);
    EXPECT_EQ(NVX_ntohl(l), 0x01020304u);
}

TEST(Unguarded, IoctlsocketWorksBeforeStartup) {
    uint16_t granted = 0;
    ASSERT_EQ(nvx::os::StartSockets(1, 1, &granted), 0);
    NVX_SOCKET s = nvx::os::Socket(2, 2, 0);
    ASSERT_NE(s, NVX_INVALID_SOCKET);
    const auto& k = nvx::os::Consts();
    uint32_t one = 1;
    EXPECT_EQ(NVX_ioctlsocket(s, k.cmd_fionbio, &one, sizeof one), 0);
    // The 99 shows that the call really wrote its answer: a fresh socket has no bytes waiting, so
    // it has to become 0.
    uint32_t waiting = 99;
    EXPECT_EQ(NVX_ioctlsocket(s, k.cmd_fionread, &waiting, sizeof waiting), 0);
    EXPECT_EQ(waiting, 0u);
    // A null argument has to fail even though the length given, 4, is the right one.
    EXPECT_EQ(NVX_ioctlsocket(s, k.cmd_fionread, nullptr, 4), -1);
    // Confirms that none of the calls above started the library on the way.
    EXPECT_FALSE(nvx::IsStarted());
    nvx::os::CloseSocket(s);
    nvx::os::StopSockets();
}

TEST(Unguarded, DescriptorSetsWorkBeforeStartup) {
    NVX_fd_set set;
    NVX_FD_ZERO(&set);
    NVX_FD_SET(5, &set);
    EXPECT_NE(NVX_FD_ISSET(5, &set), 0);
    NVX_FD_CLR(5, &set);
    EXPECT_EQ(set.fd_count, 0u);
}

}  // namespace
