// Tick and calendar clocks, and their test seams.
#include <gtest/gtest.h>

#include <ctime>

#include "frame/platform.h"

namespace nvx {
namespace {

uint32_t g_fake_tick = 0;
uint32_t FakeTick() {
    return g_fake_tick;
}
int64_t FakeCalendar() {
    return 600;
}

TEST(ClockTest, TickSeamDeliversTicksAcrossTheWrap) {
    os::seams::SetTickClock(FakeTick);
    g_fake_tick = 0xFFFFFFFAu;  // 6 ms before the wrap
    const uint32_t before = os::TickMs();
    g_fake_tick = 10;
    const uint32_t after = os::TickMs();
    os::seams::SetTickClock(nullptr);
    EXPECT_EQ(static_cast<uint32_t>(after - before), 16u);
}

TEST(ClockTest, NullTickSeamRestoresTheRealClock) {
    os::seams::SetTickClock(FakeTick);
    g_fake_tick = 5;
    os::seams::SetTickClock(nullptr);
    const uint32_t first = os::TickMs();
    os::Sleep(100);
    const uint32_t elapsed = os::TickMs() - first;
    // Windows' tick count moves in steps of up to 16 ms.
    EXPECT_GE(elapsed, 80u);
    EXPECT_LT(elapsed, 5000u);
}

TEST(ClockTest, CalendarSeam) {
    os::seams::SetCalendarClock(FakeCalendar);
    EXPECT_EQ(os::CalendarSeconds(), 600);
    os::seams::SetCalendarClock(nullptr);
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    EXPECT_LE(std::llabs(os::CalendarSeconds() - now), 5);
}

}  // namespace
}  // namespace nvx
