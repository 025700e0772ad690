// A binding of the shared port made through the library, for the tests, and the
// fixture that keeps the library started around each test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "nvx.h"
#include "raw_udp.h"
#include "sharedport/binding.h"
#include "support/started_library.h"

namespace nvx::sptest {

using SharedPortTest = test::StartedLibraryTest;

// The library started and a shared port whose data and control ports were free when
// the test began; port_ is in host order.
class FreePortTest : public SharedPortTest {
  protected:
    void SetUp() override {
        SharedPortTest::SetUp();
        port_ = PickSharedPort();
        ASSERT_NE(port_, 0) << "no free port pair";
    }
    uint16_t control() const { return static_cast<uint16_t>(port_ + 10000); }
    uint16_t port_ = 0;
};

class Binder {
  public:
    explicit Binder(uint16_t port, const char* group = nullptr);
    ~Binder();
    Binder(const Binder&) = delete;
    Binder& operator=(const Binder&) = delete;

    int rc() const { return rc_; }
    SharedPortBinding* handle() const { return binding_; }
    NVX_SOCKET socket() const { return socket_; }
    long long bind_ms() const { return bind_ms_; }
    bool owner() const { return binding_ && binding_->is_owner.load(); }
    uint16_t data_port() const;  // host byte order

    // Waits at most timeout_ms, then one NVX_RecvFromSharedPort with len bytes.
    bool Recv(int timeout_ms, Datagram* out, int len = NVX_SP_BUFFER_SIZE) const;
    // Like Recv, but skips datagrams that Sync() sent.
    bool RecvData(int timeout_ms, Datagram* out) const;
    // True when nothing but sync probes arrives within quiet_ms.
    bool Silent(int quiet_ms) const;
    int Unbind();

  private:
    int rc_ = -1;
    SharedPortBinding* binding_ = nullptr;
    NVX_SOCKET socket_ = NVX_INVALID_SOCKET;
    long long bind_ms_ = 0;
};

// Makes sure the owner has handled every control message sent before this call: two
// probes go to the shared port and the owner's own binding must see both (the relay
// thread reads control messages before each datagram).
bool Sync(const Binder& owner, uint16_t shared_port);
bool IsSyncProbe(const Bytes& data);
// The next datagram at a hand-made binder's data socket whose payload (behind the
// relay header) is no sync probe, waiting at most timeout_ms.
bool NextRelayedData(const RawUdp& sock, int timeout_ms, Datagram* d);

// The address a socket is bound to (host byte order); zeros when it has none.
Endpoint SocketName(NVX_SOCKET s);

// True when the socket becomes readable within timeout_ms.
bool WaitReadable(NVX_SOCKET s, int timeout_ms);

// Milliseconds on a monotonic clock.
long long NowMs();

}  // namespace nvx::sptest
