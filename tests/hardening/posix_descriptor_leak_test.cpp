// Failing set-up, bind, probe and open calls close everything they opened: the
// process has as many descriptors open after each as before it.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>

#include "ipxudp/ipx_layer.h"
#include "nvx.h"
#include "support/net.h"
#include "support/posix_descriptor_check.h"
#include "support/started_library.h"

namespace nvx::hardening {
namespace {

using test::kDatagram;
using test::kInet;

// One row of the table. Both held ports are passed to every row, and a row that needs neither
// ignores them.
struct FailingCall {
    const char* name;
    // Runs the call once; true when it reported its failure value.
    std::function<bool(uint16_t held_tcp, uint16_t held_udp)> fails;
};

void PrintTo(const FailingCall& call, std::ostream* os) {
    *os << call.name;
}

// A call that unexpectedly succeeds has its socket closed here, so the test reports the wrong
// result without adding a descriptor leak that is not the library's.
bool Invalid(NVX_SOCKET s) {
    if (s == NVX_INVALID_SOCKET) return true;
    NVX_closesocket(s);
    return false;
}

// The caller's own socket, as binding and probing take it; closed again at the end
// (it is the test's, so it is open in both counts).
bool WithUdpSocket(const std::function<bool(NVX_SOCKET)>& call) {
    // If the socket cannot be created the result is false, which fails the test, so a row cannot
    // pass without its call having been made.
    test::Socket s(NVX_socket(kInet, kDatagram, 0));
    return s.valid() && call(s.get());
}

// Every row returns true when the call failed as expected. Whatever a row opens for itself must be
// closed before it returns, because the descriptor check spans the whole row.
const FailingCall kCalls[] = {
    {"connect to a port nobody listens on",
     [](uint16_t, uint16_t) {
         return Invalid(NVX_SetupTCPConnectSocket("127.0.0.1", test::FreePort(1)));
     }},
    {"connect to a dotted text the platform refuses",
     [](uint16_t, uint16_t) { return Invalid(NVX_SetupUDPConnectSocket("999.1.1.1", 9)); }},
    {"listen on a TCP port that is taken",
     [](uint16_t tcp, uint16_t) { return Invalid(NVX_SetupTCPListenSocket(tcp, 0)); }},
    {"listen on a UDP port that is taken",
     [](uint16_t, uint16_t udp) { return Invalid(NVX_SetupUDPListenSocket(udp, 1)); }},
    {"listen with an IPX method on the IPv4 any-address",
     [](uint16_t, uint16_t) { return Invalid(NVX_SetupListenSocket("spxstream", 0, 0)); }},
    {"listen with a method not in the table",
     [](uint16_t, uint16_t) { return Invalid(NVX_SetupListenSocket("no-such-method", 0, 0)); }},
    {"bind a socket that is bound already to a shared port",
     [](uint16_t, uint16_t udp) {
         // This socket is bound to a port of its own, separate from the held one passed in as udp.
         // The row also requires the out-pointer to be null after the failure.
         test::Socket bound = test::BoundSocket(kDatagram);
         SharedPortBinding* b = nullptr;
         return NVX_BindToSharedPort(bound.get(), udp, nullptr, &b) == -1 && b == nullptr;
     }},
    {"bind to shared port 0",
     [](uint16_t, uint16_t) {
         return WithUdpSocket([](NVX_SOCKET s) {
             SharedPortBinding* b = nullptr;
             return NVX_BindToSharedPort(s, 0, nullptr, &b) == -1;
         });
     }},
    {"ping a dotted text the platform refuses",
     [](uint16_t, uint16_t) { return NVX_ping("999.1.1.1", nullptr, 1, 50, nullptr) == -1; }},
    {"ping the refused IPX network",
     [](uint16_t, uint16_t) {
         return NVX_ping("FFFFFFFF.000000000001", nullptr, 1, 50, nullptr) == -1;
     }},
    {"ping with a negative count of tries",
     [](uint16_t, uint16_t) { return NVX_ping("127.0.0.1", nullptr, -1, 50, nullptr) == -1; }},
    {"SNMP probe of a text that does not fill",
     [](uint16_t, uint16_t) {
         return WithUdpSocket([](NVX_SOCKET s) {
             return _NVX_snmpping(s, "public", "999.1.1.1", nullptr, 1, 50, nullptr) == -1;
         });
     }},
    {"open a stream with no read buffer",
     [](uint16_t, uint16_t) {
         // A read size of 0 is the failing argument here; the write size of 64 is the one other
         // tests open streams with.
         return WithUdpSocket([](NVX_SOCKET s) {
             StreamContext* c = nullptr;
             return NVXS_Open(s, 0, 64, &c, nullptr, nullptr, nullptr) == -1;
         });
     }},
};

class DescriptorLeakTest : public test::StartedLibraryTest,
                           public ::testing::WithParamInterface<FailingCall> {};

TEST_P(DescriptorLeakTest, FailingCallLeavesNoDescriptorOpen) {
    // Ports held by the test for the calls that must find them taken.
    test::Socket tcp = test::TcpListener();
    // Both sockets are opened before the descriptor check begins and outlive it, so they count
    // equally before and after.
    test::Socket udp = test::BoundSocket(kDatagram);
    ASSERT_TRUE(tcp.valid() && udp.valid());
    // Each row runs with IPX over UDP off and then on, as the setting may lead a call through
    // different clean-up. The check lives inside the loop, so each pass is compared with its own
    // starting count.
    for (const bool ipx : {false, true}) {
        SCOPED_TRACE(ipx ? "IPX over UDP on" : "IPX over UDP off");
        ipx::SetEnabled(ipx);
        test::NoDescriptorLeak check(GetParam().name);
        EXPECT_TRUE(GetParam().fails(test::PortOf(tcp.get()), test::PortOf(udp.get())));
    }
    // The setting outlives the test object, so it is put back to off for the tests that follow.
    ipx::SetEnabled(false);
}

INSTANTIATE_TEST_SUITE_P(Calls, DescriptorLeakTest, ::testing::ValuesIn(kCalls),
                         [](const auto& param_info) {
                             // Test names may not contain spaces or punctuation, so only letters
                             // and digits are kept: "bind to shared port 0" becomes
                             // "bindtosharedport0". Two rows must therefore differ in more than
                             // spacing or punctuation, or their names would clash.
                             std::string name;
                             for (const char* p = param_info.param.name; *p; ++p) {
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             }
                             return name;
                         });

}  // namespace
}  // namespace nvx::hardening
