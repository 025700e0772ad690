// The library started over the fake name service, which knows names of IPv4 only, IPv6
// only and both families, for the tests of the host cache's store of both families.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "fake_name_service.h"
#include "frame/platform.h"
#include "nvx.h"

namespace nvx_test {

inline constexpr int64_t kCacheStart = 1'700'000'000;
inline constexpr uint32_t kCacheTickStart = 4'000'000'000u;
inline constexpr int kServiceDown = 110;  // a failure of the service itself
// The scope of the link-local host's address (no interface of the host has it).
inline constexpr uint32_t kLinkScope = 4'000'000'007u;

class AddressCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeNameService::Install();
        FakeNameService::SetCalendar(kCacheStart);
        FakeNameService::SetTick(kCacheTickStart);
        FakeNameService::AddHost({"v4.lab", {}, Addr(10, 1, 1, 1)});
        FakeNameService::AddHost({"v6.lab", {"v6alias"}, 0, {Addr6("2001:db8::6")}});
        FakeNameService::AddHost(
            {"dual.lab", {}, Addr(10, 2, 2, 2), {Addr6("2001:db8::2"), Addr6("2001:db8::3")}});
        FakeNameService::AddHost({"link.lab", {}, 0, {Addr6("fe80::1")}, kLinkScope});
        ASSERT_EQ(NVX_startup(), 0);
        EndBackoff();
        FakeNameService::ResetCounts();
    }
    void TearDown() override {
        EndBackoff();
        NVX_cleanup();
        FakeNameService::Uninstall();
    }
    static void EndBackoff() {
        // The back-off is shared: an IPv4 answer ends it for every look-up.
        FakeNameService::FailAllWith(0);
        NVX_gethostbyname("127.0.0.1", nvx::os::ThreadHostRecord(), nullptr);
    }
};

}  // namespace nvx_test
