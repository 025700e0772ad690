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
