// The fixture of the tests that play a device: a library started, a free shared port,
// and the device's own UDP socket on the loopback, which sends one-byte datagrams to
// the shared port.
#pragma once

#include <gtest/gtest.h>

#include "binder.h"
#include "support/net.h"

namespace nvx::sptest {

class DeviceTest : public FreePortTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(FreePortTest::SetUp());
        device_ = test::BoundSocket(test::kDatagram);
        ASSERT_TRUE(device_.valid());
    }
    void TearDown() override {
        device_.Reset();
        FreePortTest::TearDown();
    }
    bool Send(char tag) {
        SockAddr16 to = test::LoopbackAddr(port_);
        return _NVX_sendto(device_.get(), &tag, 1, 0, to.sa(), sizeof to) == 1;
    }
    test::Socket device_;
};

}  // namespace nvx::sptest
