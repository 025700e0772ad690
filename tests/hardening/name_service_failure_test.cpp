// A name service that fails (the service itself, not an answer) while 16 threads ask
// for names at once: one outage silences every question for the back-off's pause and
// no longer, and the cache keeps one consistent answer per name throughout.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "addressing/host_cache.h"
#include "addressing/name_backoff.h"
#include "fake_name_service.h"
#include "nvx.h"

namespace nvx::hardening {
namespace {

using nvx_test::Addr;
using nvx_test::FakeNameService;

constexpr int kThreads = 16;
constexpr int kNames = 48;  // the first half is asked during the outage, the rest after
constexpr int kRounds = 24;
constexpr int kServiceDown = 110;  // a failure of the service itself

std::string Name(int i) {
    return "device" + std::to_string(i) + ".lab";
}
uint32_t AddrOf(int i) {
    return Addr(10, 40, 0, static_cast<uint8_t>(i + 1));
}

class NameServiceFailureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeNameService::Install();
        FakeNameService::SetCalendar(2'000'000);
        FakeNameService::SetTick(1'000);
        for (int i = 0; i < kNames; ++i) FakeNameService::AddHost({Name(i), {}, AddrOf(i)});
        ASSERT_EQ(NVX_startup(), 0);
    }
    void TearDown() override {
        // Leaves no back-off for later tests: the loopback text is always asked.
        FakeNameService::FailAllWith(0);
        FakeNameService::SetDelayMs(0);
        NVX_gethostbyname("127.0.0.1", nullptr, nullptr);
        NVX_cleanup();
        FakeNameService::Uninstall();
    }

    // kThreads threads ask for names first..first+count-1 in interleaved orders, all
    // starting together. Each answer is checked against want(name index, result,
    // address); the number of wrong answers comes back.
    template <typename Want>
    int AskTogether(int first, int count, Want want) {
        std::atomic<bool> go{false};
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                while (!go.load()) std::this_thread::yield();
                for (int r = 0; r < kRounds; ++r) {
                    const int i = first + (t * 5 + r * 7) % count;
                    uint32_t addr = 0;
                    const int result =
                        NVX_HostCacheRetrieval(nullptr, Name(i).c_str(), nullptr, 0, &addr);
                    if (!want(i, result, addr)) wrong.fetch_add(1);
                }
            });
        }
        go.store(true);
        for (std::thread& th : threads) th.join();
        return wrong.load();
    }
};

TEST_F(NameServiceFailureTest, OneOutageSilencesTheServiceForThePauseAndTheCacheStaysWhole) {
    const int half = kNames / 2;
    auto fails = [](int, int result, uint32_t) { return result == -1; };
    // The outage: a service that hangs a little and then fails, so that threads ask at
    // the same time.
    FakeNameService::FailAllWith(kServiceDown);
    FakeNameService::SetDelayMs(20);
    EXPECT_EQ(AskTogether(0, half, fails), 0);
    // The back-off holds: only the questions already under way when the first failure
    // came reached the service, at most one per thread.
    EXPECT_GE(FakeNameService::TotalCalls(), 1);
    EXPECT_LE(FakeNameService::TotalCalls(), kThreads);
    // Every name asked has its negative answer cached.
    const size_t cached = HostCacheSize();
    EXPECT_GE(cached, static_cast<size_t>(half));

    // The service is back, but within the pause nothing is asked, and what was cached
    // stays the answer.
    FakeNameService::FailAllWith(0);
    FakeNameService::SetDelayMs(0);
    FakeNameService::ResetCounts();
    FakeNameService::AdvanceTick(59'999);
    EXPECT_EQ(AskTogether(0, half, fails), 0);
    EXPECT_EQ(FakeNameService::TotalCalls(), 0);
    EXPECT_EQ(HostCacheSize(), cached);

    // After the pause the service is asked again: every name not asked before
    // resolves, each once, with its own address.
    FakeNameService::AdvanceTick(1);
    auto resolves = [](int i, int result, uint32_t addr) {
        return result == 0 && addr == AddrOf(i);
    };
    EXPECT_EQ(AskTogether(half, kNames - half, resolves), 0) << "the back-off outlasted its pause";
    for (int i = half; i < kNames; ++i) EXPECT_LE(FakeNameService::NameCalls(Name(i)), kThreads);
    // The names of the outage keep their negative answers for their lifetime, then
    // resolve too.
    EXPECT_EQ(AskTogether(0, half, fails), 0);
    FakeNameService::AdvanceCalendar(600);
    EXPECT_EQ(AskTogether(0, kNames, resolves), 0);
}

// The same rule without threads: failures booked by look-ups let through before the
// back-off began count once; one let through during the back-off (the loopback text)
// extends it by one more refused question.
TEST_F(NameServiceFailureTest, FailuresOfOneOutageStartTheBackoffOnce) {
    const struct {
        const char* name;
        bool second_during_backoff;
        int refused_after_pause;
    } cases[] = {
        {"two look-ups let through together", false, 0},
        {"the second let through during the back-off", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordNameServiceResult(false, kServiceDown, false);
        RecordNameServiceResult(false, kServiceDown, c.second_during_backoff);
        EXPECT_TRUE(NameServiceSilenced());
        FakeNameService::AdvanceTick(60'000);
        int refused = 0;
        while (refused < 5 && NameServiceSilenced()) ++refused;
        // The call that steps the count to 0 is the first one let through.
        EXPECT_EQ(refused, c.refused_after_pause);
        RecordNameServiceResult(true, 0, false);
    }
}

}  // namespace
}  // namespace nvx::hardening
