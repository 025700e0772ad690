// The IPX layer's table of sockets: membership stays exact through collisions and
// removals, and a reader never misses a socket while others are added and removed.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "ipxudp/ipx_table.h"

namespace {

// Handles far from any descriptor this process holds, so that no real socket call
// of another test could mistake one of its sockets for these.
constexpr NVX_SOCKET kBase = NVX_SOCKET{1} << 40;

class IpxTableTest : public ::testing::Test {
  protected:
    void TearDown() override { nvx::ipx::ForgetAll(); }
};

TEST_F(IpxTableTest, MembershipMatchesASetThroughChurn) {
    std::mt19937_64 rng(12345);
    std::set<NVX_SOCKET> model;
    // Multiples of 4 like Windows handles, and runs of neighbours like descriptors:
    // both crowd into shared probe sequences.
    std::vector<NVX_SOCKET> pool;
    for (NVX_SOCKET i = 0; i < 300; ++i) pool.push_back(kBase + i * 4);
    for (NVX_SOCKET i = 0; i < 300; ++i) pool.push_back(kBase + 100000 + i);
    for (int step = 0; step < 20000; ++step) {
        const NVX_SOCKET h = pool[rng() % pool.size()];
        if (model.count(h)) {
            nvx::ipx::Forget(h);
            model.erase(h);
        } else if (static_cast<int>(model.size()) < nvx::ipx::Capacity()) {
            ASSERT_TRUE(nvx::ipx::Remember(h, static_cast<uint8_t>(h & 0xFF)));
            model.insert(h);
        }
        if (step % 97 == 0) {
            for (NVX_SOCKET p : pool) {
                uint8_t type = 0;
                ASSERT_EQ(nvx::ipx::PacketTypeOf(p, &type), model.count(p) == 1) << step;
                if (model.count(p)) {
                    ASSERT_EQ(type, static_cast<uint8_t>(p & 0xFF));
                }
            }
        }
    }
}

TEST_F(IpxTableTest, FullTableRefusesAndTheInvalidHandleIsNeverHeld) {
    for (int i = 0; i < nvx::ipx::Capacity(); ++i) {
        ASSERT_TRUE(nvx::ipx::Remember(kBase + static_cast<NVX_SOCKET>(i), 0)) << i;
    }
    EXPECT_FALSE(nvx::ipx::Remember(kBase + 999999, 0));
    nvx::ipx::Forget(kBase);
    EXPECT_TRUE(nvx::ipx::Remember(kBase + 999999, 0));
    EXPECT_FALSE(nvx::ipx::IsIpxSocket(kBase));
    nvx::ipx::ForgetAll();
    EXPECT_FALSE(nvx::ipx::Remember(NVX_INVALID_SOCKET, 0));
    EXPECT_FALSE(nvx::ipx::IsIpxSocket(NVX_INVALID_SOCKET));
    EXPECT_FALSE(nvx::ipx::IsIpxSocket(kBase + 999999));
}

TEST_F(IpxTableTest, ReadersNeverMissAHeldSocketWhileOthersChange) {
    std::vector<NVX_SOCKET> held;
    for (NVX_SOCKET i = 0; i < 64; ++i) {
        held.push_back(kBase + i * 8);
        ASSERT_TRUE(nvx::ipx::Remember(held.back(), 7));
    }
    std::atomic<bool> stop{false};
    std::atomic<long> misses{0}, false_hits{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                for (NVX_SOCKET h : held) {
                    if (!nvx::ipx::IsIpxSocket(h)) misses.fetch_add(1);
                    // Odd neighbours are never added.
                    if (nvx::ipx::IsIpxSocket(h + 1)) false_hits.fetch_add(1);
                }
            }
        });
    }
    // The writer moves entries around the held ones: neighbours in the same runs.
    for (int round = 0; round < 2000; ++round) {
        for (NVX_SOCKET i = 0; i < 64; ++i) nvx::ipx::Remember(kBase + i * 8 + 4, 1);
        for (NVX_SOCKET i = 0; i < 64; ++i) nvx::ipx::Forget(kBase + i * 8 + 4);
    }
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(misses.load(), 0);
    EXPECT_EQ(false_hits.load(), 0);
}

}  // namespace
