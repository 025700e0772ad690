// A small fleet in network namespaces for the list-probe tests and benchmark: a
// prober joined by two links to two routed /16 networks, one in which every address
// answers echo (the whole /16 is local there) and one that receives everything and
// drops it (a blackhole route). Each link has one neighbour, entered permanently, so
// that no address-resolution queue can lose the first sends. The same over IPv6: a
// /112 that answers and one that drops, routed over the same links, and a link-local
// address on the answering link. Root only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "nvx.h"
#include "support/posix_netns.h"

namespace nvx::test {

class FleetLab {
  public:
    // The lab, or null with the reason in *why.
    static std::unique_ptr<FleetLab> Create(std::string* why);

    const Netns& prober() const { return *prober_; }
    // The i-th address (0 to 65535) of the network that answers / stays silent.
    static std::string Answering(uint32_t i);
    static std::string Silent(uint32_t i);
    // The i-th address (0 to 65535) of the IPv6 /112 that answers / stays silent, as
    // RFC 5952 writes it.
    static std::string Answering6(uint32_t i);
    static std::string Silent6(uint32_t i);
    // The answering side's link-local address, with the prober's zone for that link.
    static std::string LinkLocalAnswering() { return "fe80::a%pa"; }

  private:
    FleetLab() = default;
    std::unique_ptr<Netns> prober_, answering_, silent_;
};

// Tests in the lab: each makes it (skipping where it cannot be made) and runs its
// bodies in the prober's namespace with the library started there.
class FleetLabTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        lab_ = FleetLab::Create(&why);
        if (!lab_) GTEST_SKIP() << why;
    }
    void InProber(const std::function<void()>& body, int timeout_ms = 60000) {
        const ChildResult r = RunInNetns(
            lab_->prober(),
            [&] {
                ASSERT_EQ(NVX_startup(), 0);
                body();
                NVX_cleanup();
            },
            timeout_ms);
        EXPECT_EQ(r.outcome, ChildOutcome::kPassed) << r.detail;
    }
    std::unique_ptr<FleetLab> lab_;
};

}  // namespace nvx::test
