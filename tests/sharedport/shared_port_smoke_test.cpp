// The shared port through the library's own socket calls, so that the same checks
// run on every platform: the exclusive binds that elect the owner, the relay to the
// owner itself, and the hand-over when the owner leaves.
#include <gtest/gtest.h>

#include <memory>

#include "device_fixture.h"
#include "support/net.h"
#include "support/timing.h"

namespace nvx {
namespace {

using test::kDatagram;
using test::kInet;
using test::Socket;

// True when a plain UDP socket can bind addr right now.
bool CanBind(const SockAddr16& addr) {
    Socket s(NVX_socket(kInet, kDatagram, 0));
    return s.valid() && NVX_bind(s.get(), addr.sa(), sizeof addr) == 0;
}

class Binding {
  public:
    explicit Binding(uint16_t port) : socket_(NVX_socket(kInet, kDatagram, 0)) {
        test::Stopwatch watch;
        rc_ = NVX_BindToSharedPort(socket_.get(), port, nullptr, &handle_);
        bind_ms_ = watch.ElapsedMs();
    }
    ~Binding() { Unbind(); }
    int rc() const { return rc_; }
    long long bind_ms() const { return bind_ms_; }
    int Unbind() {
        int rc = handle_ ? NVX_UnbindFromSharedPort(handle_) : 0;
        handle_ = nullptr;
        return rc;
    }
    // One datagram within timeout_ms: its length (or -1) and its sender.
    int Recv(int timeout_ms, char* buf, SockAddr16* from) const {
        if (!test::WaitReadable(socket_.get(), timeout_ms)) return -1;
        int from_len = sizeof *from;
        return NVX_RecvFromSharedPort(handle_, buf, NVX_SP_BUFFER_SIZE, 0, from->sa(), &from_len);
    }

  private:
    Socket socket_;
    SharedPortBinding* handle_ = nullptr;
    int rc_ = -1;
    long long bind_ms_ = 0;
};

class SharedPortSmoke : public sptest::DeviceTest {
  protected:
    // True when b receives tag from the device, with the device as its sender.
    bool Hears(const Binding& b, char tag, int timeout_ms) {
        char buf[NVX_SP_BUFFER_SIZE];
        SockAddr16 from;
        return b.Recv(timeout_ms, buf, &from) == 1 && buf[0] == tag &&
               from.port_net() == NVX_htons(test::PortOf(device_.get())) &&
               from.addr_net() == test::LoopbackAddr(0).addr_net();
    }
};

TEST_F(SharedPortSmoke, OwnerHoldsBothPortsAloneAndRelaysToItself) {
    Binding a(port_);
    ASSERT_EQ(a.rc(), 0);
    EXPECT_LT(a.bind_ms(), 400);
    EXPECT_FALSE(CanBind(test::AnyAddr(port_)));
    EXPECT_FALSE(CanBind(test::LoopbackAddr(static_cast<uint16_t>(port_ + 10000))));
    ASSERT_TRUE(Send('a'));
    EXPECT_TRUE(Hears(a, 'a', 2000));
    ASSERT_EQ(a.Unbind(), 0);
    EXPECT_TRUE(CanBind(test::AnyAddr(port_)));
    EXPECT_TRUE(CanBind(test::LoopbackAddr(static_cast<uint16_t>(port_ + 10000))));
}

TEST_F(SharedPortSmoke, ClientTakesOverWhenTheOwnerLeaves) {
    auto a = std::make_unique<Binding>(port_);
    Binding b(port_);
    ASSERT_EQ(a->rc() | b.rc(), 0);
    EXPECT_GE(b.bind_ms(), 500) << "a client waits before registering";
    // Both are served once b's register has been read.
    bool both = false;
    for (char tag = 'A'; tag < 'Z' && !both; ++tag) {
        ASSERT_TRUE(Send(tag));
        both = Hears(*a, tag, 500) && Hears(b, tag, 500);
    }
    EXPECT_TRUE(both);
    ASSERT_EQ(a->Unbind(), 0);
    a.reset();
    bool served = false;
    for (int i = 0; i < 30 && !served; ++i) {
        ASSERT_TRUE(Send('t'));
        served = Hears(b, 't', 100);
    }
    EXPECT_TRUE(served) << "the client owns the port now and relays to itself";
    EXPECT_FALSE(CanBind(test::AnyAddr(port_)));
}

}  // namespace
}  // namespace nvx
