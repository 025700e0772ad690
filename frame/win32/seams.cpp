// The replaceable functions of the static core: the clocks, the raw host look-ups
// and the command runner. A null replacement puts the real function back.
#include <atomic>

#include "frame/win32/winsys.h"

namespace nvx::os {
namespace {
std::atomic<CalendarClockFn> g_calendar{nullptr};
std::atomic<TickClockFn> g_tick{nullptr};
std::atomic<HostByNameFn> g_host_by_name{nullptr};
std::atomic<HostByAddrFn> g_host_by_addr{nullptr};
std::atomic<CommandRunnerFn> g_command_runner{nullptr};
// The socket is stored before the function, so that a function seen belongs to it.
std::atomic<NVX_SOCKET> g_receive_socket{NVX_INVALID_SOCKET};
std::atomic<ReceiveFn> g_receive{nullptr};
}  // namespace

namespace win32 {
ReceiveFn ReceiveSeamFor(NVX_SOCKET s) {
    const ReceiveFn fn = g_receive.load();
    return fn && g_receive_socket.load() == s ? fn : nullptr;
}
}  // namespace win32

int64_t CalendarSeconds() {
    const CalendarClockFn fn = g_calendar.load();
    return fn ? fn() : win32::RealCalendarSeconds();
}

uint32_t TickMs() {
    const TickClockFn fn = g_tick.load();
    return fn ? fn() : win32::RealTickMs();
}

struct hostent* GetHostByName(const char* name) {
    const HostByNameFn fn = g_host_by_name.load();
    return fn ? fn(name) : win32::RealHostByName(name);
}

struct hostent* GetHostByAddr(const void* addr, int len, int type) {
    const HostByAddrFn fn = g_host_by_addr.load();
    return fn ? fn(addr, len, type) : win32::RealHostByAddr(addr, len, type);
}

int RunCommand(const char* command_line) {
    const CommandRunnerFn fn = g_command_runner.load();
    return fn ? fn(command_line) : win32::RealRunCommand(command_line);
}

namespace seams {
void SetCalendarClock(CalendarClockFn fn) {
    g_calendar.store(fn);
}
void SetTickClock(TickClockFn fn) {
    g_tick.store(fn);
}
void SetHostByName(HostByNameFn fn) {
    g_host_by_name.store(fn);
}
void SetHostByAddr(HostByAddrFn fn) {
    g_host_by_addr.store(fn);
}
void SetCommandRunner(CommandRunnerFn fn) {
    g_command_runner.store(fn);
}
void SetReceive(NVX_SOCKET s, ReceiveFn fn) {
    g_receive.store(nullptr);
    if (!fn) return;
    g_receive_socket.store(s);
    g_receive.store(fn);
}
}  // namespace seams

}  // namespace nvx::os
