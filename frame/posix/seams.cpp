// Test seams: tests of the static core replace these; production code never does.
#include "frame/posix/seams.h"

#include <atomic>

namespace nvx::os {
namespace {
std::atomic<CalendarClockFn> g_calendar_clock{nullptr};
std::atomic<TickClockFn> g_tick_clock{nullptr};
std::atomic<HostByNameFn> g_host_by_name{nullptr};
std::atomic<HostByAddrFn> g_host_by_addr{nullptr};
}  // namespace

int64_t CalendarSeconds() {
    const CalendarClockFn fn = g_calendar_clock.load(std::memory_order_acquire);
    return fn ? fn() : posix::RealCalendarSeconds();
}

uint32_t TickMs() {
    const TickClockFn fn = g_tick_clock.load(std::memory_order_acquire);
    return fn ? fn() : posix::RealTickMs();
}

namespace seams {
void SetCalendarClock(CalendarClockFn fn) {
    g_calendar_clock.store(fn, std::memory_order_release);
}
void SetTickClock(TickClockFn fn) {
    g_tick_clock.store(fn, std::memory_order_release);
}
void SetHostByName(HostByNameFn fn) {
    g_host_by_name.store(fn, std::memory_order_release);
}
void SetHostByAddr(HostByAddrFn fn) {
    g_host_by_addr.store(fn, std::memory_order_release);
}
}  // namespace seams

namespace posix {
HostByNameFn HostByNameSeam() {
    return g_host_by_name.load(std::memory_order_acquire);
}
HostByAddrFn HostByAddrSeam() {
    return g_host_by_addr.load(std::memory_order_acquire);
}
}  // namespace posix

}  // namespace nvx::os
