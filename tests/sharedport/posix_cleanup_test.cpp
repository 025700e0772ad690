// Clean-up of the library under a live binding: its ports and sockets are released,
// and unbinding afterwards leaves no descriptor behind.
#include <chrono>
#include <thread>

#include "binder.h"
#include "helper_process.h"
#include "support/posix_descriptor_check.h"

namespace nvx::sptest {
namespace {

constexpr uint32_t kLo = 0x7F000001u;

class CleanupUnderBinding : public FreePortTest, public ::testing::WithParamInterface<bool> {};

// An owner frees both ports within a period of the clean-up; a client releases its
// notice socket at unbinding. Either way nothing stays open.
TEST_P(CleanupUnderBinding, ReleasesPortsAndSockets) {
    const bool as_client = GetParam();
    // The owner of a client lives in another process, which the clean-up of this one
    // leaves alone.
    std::unique_ptr<HelperProcess> owner;
    if (as_client) {
        owner = std::make_unique<HelperProcess>(
            std::vector<std::string>{NVX_SP_HELPER_PATH, std::to_string(port_)});
        std::string line;
        ASSERT_TRUE(owner->Expect("bound rc=0 owner=1", 5000, &line));
    }
    {
        test::NoDescriptorLeak check("a binding overlapping NVX_cleanup");
        NVX_SOCKET s = NVX_socket(2, 2, 0);
        SharedPortBinding* b = nullptr;
        ASSERT_EQ(NVX_BindToSharedPort(s, port_, nullptr, &b), 0);
        ASSERT_EQ(b->is_owner.load() == 0, as_client);
        ASSERT_EQ(NVX_cleanup(), 0);
        ASSERT_FALSE(IsStarted());
        if (!as_client) {
            bool freed = false;
            for (long long end = NowMs() + 2500; !freed && NowMs() < end;) {
                freed = UdpPortFree(0, port_) && UdpPortFree(kLo, control());
                if (!freed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            EXPECT_TRUE(freed) << "the ports outlived the clean-up";
        }
        EXPECT_EQ(NVX_UnbindFromSharedPort(b), 0);
        ASSERT_EQ(NVX_startup(), 0);
        NVX_closesocket(s);
    }
    if (!as_client) {
        EXPECT_TRUE(UdpPortFree(0, port_));
        EXPECT_TRUE(UdpPortFree(kLo, control()));
    }
}

INSTANTIATE_TEST_SUITE_P(SharedPort, CleanupUnderBinding, ::testing::Values(false, true),
                         [](const auto& tp) { return tp.param ? "Client" : "Owner"; });

}  // namespace
}  // namespace nvx::sptest
