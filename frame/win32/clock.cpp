// Sleep, the tick count and the calendar clock.
#include "frame/seam_store.h"
#include "frame/win32/winsys.h"

namespace nvx::os {

// The largest count means "never wake" to Windows; it is taken as one less.
void Sleep(uint32_t ms) {
    ::Sleep(ms == INFINITE ? INFINITE - 1 : ms);
}

uint32_t RealTickMs() {
    return GetTickCount();
}

// The performance counter's ticks split into whole seconds and the rest, so that the
// product never overflows.
uint64_t MonotonicUs() {
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    const auto per_second = static_cast<uint64_t>(frequency.QuadPart);
    const auto ticks = static_cast<uint64_t>(now.QuadPart);
    return ticks / per_second * 1000000 + ticks % per_second * 1000000 / per_second;
}

int64_t RealCalendarSeconds() {
    // 100-nanosecond intervals since 1601, moved to seconds since 1970.
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks;
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    constexpr uint64_t kEpochDifference = 11644473600ULL;
    return static_cast<int64_t>(ticks.QuadPart / 10000000ULL - kEpochDifference);
}

}  // namespace nvx::os
