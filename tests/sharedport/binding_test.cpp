// Binding and unbinding in one process: who owns the port, what a client waits for,
// what is refused, and what is left behind.
#include "binder.h"
#include "frame/alloc.h"
#include "frame/sockaddr16.h"
#include "sharedport/messages.h"
#include "support/net.h"

namespace nvx::sptest {
namespace {

constexpr uint32_t kLo = 0x7F000001u;

class Binding : public FreePortTest {};

TEST_F(Binding, LoneBinderOwnsAtOnceAndReceivesItsOwnRelays) {
    Binder a(port_);
    ASSERT_EQ(a.rc(), 0);
    EXPECT_LT(a.bind_ms(), 400) << "an owner has nobody to wait for";
    EXPECT_TRUE(a.owner());
    EXPECT_EQ(NVX_GetSocketSharedPort(a.handle()), a.socket());
    // The control socket listens on loopback only, at the shared port plus 10000.
    EXPECT_EQ(SocketName(a.handle()->control_socket), (Endpoint{kLo, control()}));
    EXPECT_EQ(SocketName(a.handle()->shared_socket), (Endpoint{0, port_}));
    EXPECT_FALSE(UdpPortFree(0, port_));

    RawUdp device;
    ASSERT_TRUE(device.SendTo({kLo, port_}, {'h', 'e', 'l', 'l', 'o'}));
    Datagram got;
    ASSERT_TRUE(a.Recv(2000, &got));
    EXPECT_EQ(got.data, (Bytes{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(got.from, device.local()) << "the true sender, not the owner's loopback";
}

TEST_F(Binding, SecondBinderWaitsHalfASecondAndBecomesAClient) {
    Binder a(port_);
    ASSERT_EQ(a.rc(), 0);
    Binder b(port_);
    ASSERT_EQ(b.rc(), 0);
    EXPECT_GE(b.bind_ms(), 500);
    EXPECT_LT(b.bind_ms(), 2000);
    EXPECT_TRUE(a.owner());
    EXPECT_FALSE(b.owner());
    ASSERT_TRUE(Sync(a, port_));

    RawUdp device;
    ASSERT_TRUE(device.SendTo({kLo, port_}, {1, 2, 3}));
    for (const Binder* x : {&a, &b}) {
        Datagram got;
        ASSERT_TRUE(x->RecvData(2000, &got));
        EXPECT_EQ(got.data, (Bytes{1, 2, 3}));
        EXPECT_EQ(got.from, device.local());
    }
}

TEST_F(Binding, ControlPortWrapsAroundPastTheLastPort) {
    // A shared port above 55536 has its control port near the bottom of the range.
    uint16_t wrap = 0;
    for (uint16_t p = 57000; p < 65000 && !wrap; p = static_cast<uint16_t>(p + 37)) {
        uint16_t c = static_cast<uint16_t>((p + 10000) % 65536);
        if (UdpPortFree(0, p) && UdpPortFree(0, c)) wrap = p;
    }
    ASSERT_NE(wrap, 0);
    Binder a(wrap);
    ASSERT_EQ(a.rc(), 0);
    ASSERT_TRUE(a.owner());
    EXPECT_EQ(SocketName(a.handle()->control_socket).port, (wrap + 10000) % 65536);
}

TEST_F(Binding, UnbindReleasesBothPortsAndLeavesTheCallersSocketBound) {
    NVX_SOCKET s;
    uint16_t data_port;
    {
        Binder a(port_);
        ASSERT_EQ(a.rc(), 0);
        data_port = a.data_port();
        ASSERT_NE(data_port, 0);
        s = a.socket();
        ASSERT_EQ(a.Unbind(), 0);
        EXPECT_TRUE(UdpPortFree(0, port_));
        EXPECT_TRUE(UdpPortFree(kLo, control()));
        EXPECT_EQ(SocketName(s).port, data_port) << "still open and bound";
        // Still usable: a datagram sent to it arrives.
        RawUdp peer;
        ASSERT_TRUE(peer.SendTo({kLo, data_port}, {9}));
        char buf[4];
        ASSERT_TRUE(WaitReadable(s, 2000));
        EXPECT_EQ(NVX_recv(s, buf, sizeof buf, 0), 1);
    }
}

TEST_F(Binding, RefusedArguments) {
    auto* const kStale = reinterpret_cast<SharedPortBinding*>(uintptr_t{8});
    SharedPortBinding* h = kStale;
    NVX_SOCKET s = NVX_socket(test::kInet, test::kDatagram, 0);
    EXPECT_EQ(NVX_BindToSharedPort(s, port_, nullptr, nullptr), -1);
    // 0 is no port, and 55536 would have control port 0.
    for (uint16_t bad : {uint16_t{0}, uint16_t{55536}}) {
        h = kStale;
        EXPECT_EQ(NVX_BindToSharedPort(s, bad, nullptr, &h), -1) << bad;
        EXPECT_EQ(h, nullptr);
    }
    EXPECT_EQ(SocketName(s).port, 0) << "a refused call must not bind the caller's socket";
    EXPECT_EQ(NVX_GetSocketSharedPort(nullptr), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_UnbindFromSharedPort(nullptr), -1);
    NVX_closesocket(s);
}

TEST_F(Binding, AlreadyBoundSocketIsRefusedAndLeftOpen) {
    NVX_SOCKET s = NVX_socket(test::kInet, test::kDatagram, 0);
    const SockAddr16 lo = test::LoopbackAddr(0);
    ASSERT_EQ(NVX_bind(s, lo.sa(), sizeof lo.bytes), 0);
    uint16_t before = SocketName(s).port;
    SharedPortBinding* h = reinterpret_cast<SharedPortBinding*>(uintptr_t{8});
    EXPECT_EQ(NVX_BindToSharedPort(s, port_, nullptr, &h), -1);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(SocketName(s).port, before);
    EXPECT_TRUE(UdpPortFree(0, port_)) << "a failed bind must not keep the shared port";
    NVX_closesocket(s);
}

}  // namespace
}  // namespace nvx::sptest
