// The tick count's source and sleeping through signals, on POSIX hosts.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include "frame/platform.h"
#include "support/posix_signals.h"
#include "support/timing.h"

namespace nvx {
namespace {

TEST(PosixClockTest, TickIsTheMonotonicClockInMillisecondsCutTo32Bits) {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const auto expected =
        static_cast<uint32_t>(static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
    EXPECT_LT(os::TickMs() - expected, 100u);
}

TEST(PosixClockTest, SleepGoesOnAfterASignal) {
    test::InterruptingSignal handler(SIGUSR1);
    const int before = test::InterruptingSignal::Count();
    test::Stopwatch watch;
    {
        test::DelayedSignal signal(SIGUSR1, 50);
        os::Sleep(300);
    }
    EXPECT_GE(watch.ElapsedMs(), 295);
    EXPECT_EQ(test::InterruptingSignal::Count() - before, 1);
}

}  // namespace
}  // namespace nvx
