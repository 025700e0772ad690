// Many threads on the host cache at once, over names and addresses that overlap,
// while the calendar moves on and entries expire. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fake_name_service.h"
#include "frame/platform.h"
#include "nvx.h"

namespace {

using nvx_test::Addr;
using nvx_test::FakeNameService;

constexpr int kThreads = 16;
constexpr int kHosts = 24;
constexpr int kPhases = 6;
constexpr int kRoundsPerPhase = 200;

std::string HostName(int i) {
    return "dev" + std::to_string(i) + ".lab";
}
std::string Alias(int i) {
    return "DEV" + std::to_string(i);
}
uint32_t HostAddr(int i) {
    return Addr(10, 20, 0, static_cast<uint8_t>(i + 1));
}
std::string HostAddr6(int i) {
    return "2001:db8:20::" + std::to_string(i + 1);
}

// The name of an IPv6 address through the store of both families.
int AskAddressName(const std::string& literal, char* name, size_t size) {
    NVX_SockAddrStorage a;
    if (NVX_FillAddrStorage(literal.c_str(), NVX_FAMILY_IPV6_ONLY, 0, &a) <= 0) return -2;
    return NVX_ResolveAddrName(&a, name, size);
}

class HostCacheThreadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeNameService::Install();
        FakeNameService::SetCalendar(1'000'000);
        for (int i = 0; i < kHosts; ++i) {
            FakeNameService::AddHost(
                {HostName(i), {Alias(i)}, HostAddr(i), {nvx_test::Addr6(HostAddr6(i).c_str())}});
        }
        ASSERT_EQ(NVX_startup(), 0);
    }
    void TearDown() override {
        NVX_cleanup();
        FakeNameService::Uninstall();
    }
};

// One question of thread t in round r: by official name, alias, address or IPv6
// address, some of them for hosts that do not exist; checks that the answer belongs to
// the question.
bool AskAndCheck(int t, int r) {
    const int host = (t * 7 + r * 5) % (kHosts + 4);  // the last 4 are unknown
    const bool known = host < kHosts;
    char name[64] = {};
    uint32_t addr = 0;
    int result;
    switch ((t + r) % 4) {
        case 0:
            result =
                NVX_HostCacheRetrieval(nullptr, HostName(host).c_str(), name, sizeof name, &addr);
            break;
        case 1:
            result = NVX_HostCacheRetrieval(nullptr, Alias(host).c_str(), name, sizeof name, &addr);
            break;
        case 2: {
            const uint32_t a = known ? HostAddr(host) : Addr(10, 30, 0, 1);
            result = NVX_HostCacheRetrieval(&a, nullptr, name, sizeof name, &addr);
            break;
        }
        default:
            result = AskAddressName(known ? HostAddr6(host) : "2001:db8:30::1", name, sizeof name);
            if (known) return result == 0 && HostName(host) == name;
    }
    if (!known) return result == -1;
    return result == 0 && addr == HostAddr(host) && HostName(host) == name;
}

TEST_F(HostCacheThreadsTest, OverlappingQuestionsWhileEntriesExpire) {
    std::atomic<int> wrong{0};
    for (int phase = 0; phase < kPhases; ++phase) {
        FakeNameService::ResetCounts();
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, &wrong] {
                for (int r = 0; r < kRoundsPerPhase; ++r) {
                    if (!AskAndCheck(t, r)) wrong.fetch_add(1);
                }
            });
        }
        // Half of the phases move the calendar while the threads run, so that entries
        // expire under them; the others keep it still.
        if (phase % 2 == 1) {
            for (int step = 0; step < 20; ++step) {
                FakeNameService::AdvanceCalendar(60);
                std::this_thread::yield();
            }
        }
        for (std::thread& th : threads) th.join();
        if (phase % 2 == 0) {
            // With the calendar still, a thread misses a question at most once: after
            // its own look-up an entry answers it. So no key is asked more often than
            // there are threads.
            for (int i = 0; i < kHosts; ++i) {
                EXPECT_LE(FakeNameService::NameCalls(HostName(i)), kThreads);
                EXPECT_LE(FakeNameService::NameCalls(Alias(i)), kThreads);
                EXPECT_LE(FakeNameService::AddrCalls(HostAddr(i)), kThreads);
                EXPECT_LE(FakeNameService::AddrNameCalls(HostAddr6(i)), kThreads);
            }
        }
        FakeNameService::AdvanceCalendar(600);  // everything expires between phases
    }
    EXPECT_EQ(wrong.load(), 0);
}

// Two threads making the very first call after start-up at once must agree on one
// cache lock: otherwise both insert unguarded and entries go missing or corrupt.
TEST_F(HostCacheThreadsTest, FirstCallsRaceForTheLock) {
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(NVX_cleanup(), 0);  // drops the lock
        ASSERT_EQ(NVX_startup(), 0);
        std::atomic<bool> go{false};
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([t, &go, &wrong] {
                while (!go.load()) std::this_thread::yield();
                if (!AskAndCheck(t, 0)) wrong.fetch_add(1);
            });
        }
        go.store(true);
        for (std::thread& th : threads) th.join();
        EXPECT_EQ(wrong.load(), 0);
    }
}

// Many threads releasing the back-off and booking their answers at once leave it in a
// state where one new failure silences look-ups again (and, under ThreadSanitizer,
// show that the shared count and tick are free of data races).
TEST_F(HostCacheThreadsTest, ConcurrentReleasesLeaveAWorkingBackoff) {
    auto found = [](const std::string& name) {
        return NVX_gethostbyname(name.c_str(), nvx::os::ThreadHostRecord(), nullptr) != nullptr;
    };
    for (int round = 0; round < 20; ++round) {
        FakeNameService::FailAllWith(110);  // the service itself fails
        EXPECT_FALSE(found(HostName(0)));
        FakeNameService::FailAllWith(0);
        FakeNameService::AdvanceTick(60'000);
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, &go, &found] {
                while (!go.load()) std::this_thread::yield();
                found(HostName(t % kHosts));
            });
        }
        go.store(true);
        for (std::thread& th : threads) th.join();
        // One new failure must silence the next look-up again.
        FakeNameService::FailAllWith(110);
        EXPECT_FALSE(found(HostName(1)));
        FakeNameService::FailAllWith(0);
        FakeNameService::ResetCounts();
        EXPECT_FALSE(found(HostName(2)));
        EXPECT_EQ(FakeNameService::TotalCalls(), 0) << "round " << round;
        // End the back-off for the next round: loopback text is still asked.
        EXPECT_FALSE(found("127.0.0.1"));  // unknown to this fake: an answer, not a failure
    }
}

}  // namespace
