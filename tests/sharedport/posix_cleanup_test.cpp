// Clean-up of the library under a live binding: its ports and sockets are released,
// and unbinding afterwards leaves no descriptor behind.

#include "binder.h"
#include "helper_process.h"
#include "support/posix_descriptor_check.h"

namespace nvx::sptest {
namespace {

constexpr uint32_t kLo = 0x7F000001u;

class CleanupUnderBinding : public FreePortTest, public ::testing::WithParamInterface<bool> {};

// The clean-up closes every socket of a live binding, owner or client, and frees both
// ports; the unbind that follows releases the record and closes nothing more.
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
        {
            // Counted before any unbind: the clean-up itself closes what the binding
            // opened, the caller's socket aside.
            test::NoDescriptorLeak at_cleanup("NVX_cleanup under a live binding");
            ASSERT_EQ(NVX_BindToSharedPort(s, port_, nullptr, &b), 0);
            ASSERT_EQ(b->is_owner.load() == 0, as_client);
            ASSERT_EQ(NVX_cleanup(), 0);
            ASSERT_FALSE(IsStarted());
        }
        if (!as_client) {
            // Freed by the clean-up itself, not a period later.
            EXPECT_TRUE(UdpPortFree(0, port_)) << "the shared port outlived the clean-up";
            EXPECT_TRUE(UdpPortFree(kLo, control())) << "the control port outlived the clean-up";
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
