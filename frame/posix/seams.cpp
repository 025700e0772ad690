// Test seams: tests of the static core replace these; production code never does.
#include "frame/posix/seams.h"

#include <atomic>

namespace nvx::os {
namespace {
// Holds one replaceable function pointer for each clock, host look-up and receive, null until a
// setter in seams installs one. The clock calls below fall back to the real clock on null, while
// the posix getters hand the null back, leaving the choice to their caller.
std::atomic<CalendarClockFn> g_calendar_clock{nullptr};
std::atomic<TickClockFn> g_tick_clock{nullptr};
std::atomic<HostByNameFn> g_host_by_name{nullptr};
std::atomic<HostByAddrFn> g_host_by_addr{nullptr};
// The socket is stored before the function, so that a function seen belongs to it.
std::atomic<NVX_SOCKET> g_receive_socket{NVX_INVALID_SOCKET};
std::atomic<ReceiveFn> g_receive{nullptr};
}  // namespace

int64_t CalendarSeconds() {
    // Loaded once into a local, so that a setter storing null between the test and the call cannot
    // lead to a call through null.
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
void SetReceive(NVX_SOCKET s, ReceiveFn fn) {
    // Cleared first: otherwise a receive looked up between the two stores below would pair the old
    // function with the new socket. A null fn stops here, and s is then ignored.
    g_receive.store(nullptr, std::memory_order_release);
    if (!fn) return;
    g_receive_socket.store(s, std::memory_order_release);
    g_receive.store(fn, std::memory_order_release);
}
}  // namespace seams

namespace posix {
HostByNameFn HostByNameSeam() {
    return g_host_by_name.load(std::memory_order_acquire);
}
HostByAddrFn HostByAddrSeam() {
    return g_host_by_addr.load(std::memory_order_acquire);
}
ReceiveFn ReceiveSeamFor(NVX_SOCKET s) {
    const ReceiveFn fn = g_receive.load(std::memory_order_acquire);
    // The function is loaded before the socket, the reverse of the order they are stored in. After
    // SetReceive(7, fn), socket 7 gets fn and socket 8 gets null.
    return fn && g_receive_socket.load(std::memory_order_acquire) == s ? fn : nullptr;
}
}  // namespace posix

}  // namespace nvx::os
