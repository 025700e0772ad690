// The replacements are published with release and read with acquire, so that a
// thread that sees a replacement also sees what the test set up before it.
#include "frame/seam_store.h"

#include <atomic>

namespace nvx::os::seams {
namespace {
std::atomic<CalendarClockFn> g_calendar_clock{nullptr};
std::atomic<TickClockFn> g_tick_clock{nullptr};
std::atomic<HostByNameFn> g_host_by_name{nullptr};
std::atomic<HostByAddrFn> g_host_by_addr{nullptr};
std::atomic<CommandRunnerFn> g_command_runner{nullptr};
// The socket is stored before the function, so that a function seen belongs to it.
std::atomic<NVX_SOCKET> g_receive_socket{NVX_INVALID_SOCKET};
std::atomic<ReceiveFn> g_receive{nullptr};
std::atomic<UdpPortHoldersFn> g_udp_port_holders{nullptr};
std::atomic<AddressLookupFn> g_address_lookup{nullptr};
std::atomic<AddressNameLookupFn> g_address_name_lookup{nullptr};

template <typename Fn>
Fn Load(const std::atomic<Fn>& slot) {
    return slot.load(std::memory_order_acquire);
}
template <typename Fn>
void Store(std::atomic<Fn>& slot, Fn fn) {
    slot.store(fn, std::memory_order_release);
}
}  // namespace

void SetCalendarClock(CalendarClockFn fn) {
    Store(g_calendar_clock, fn);
}
void SetTickClock(TickClockFn fn) {
    Store(g_tick_clock, fn);
}
void SetHostByName(HostByNameFn fn) {
    Store(g_host_by_name, fn);
}
void SetHostByAddr(HostByAddrFn fn) {
    Store(g_host_by_addr, fn);
}
void SetCommandRunner(CommandRunnerFn fn) {
    Store(g_command_runner, fn);
}
void SetUdpPortHolders(UdpPortHoldersFn fn) {
    Store(g_udp_port_holders, fn);
}
void SetAddressLookup(AddressLookupFn fn) {
    Store(g_address_lookup, fn);
}
void SetAddressNameLookup(AddressNameLookupFn fn) {
    Store(g_address_name_lookup, fn);
}
void SetReceive(NVX_SOCKET s, ReceiveFn fn) {
    Store(g_receive, ReceiveFn{nullptr});
    if (!fn) return;
    Store(g_receive_socket, s);
    Store(g_receive, fn);
}

CalendarClockFn CalendarClock() {
    return Load(g_calendar_clock);
}
TickClockFn TickClock() {
    return Load(g_tick_clock);
}
HostByNameFn HostByName() {
    return Load(g_host_by_name);
}
HostByAddrFn HostByAddr() {
    return Load(g_host_by_addr);
}
CommandRunnerFn CommandRunner() {
    return Load(g_command_runner);
}
UdpPortHoldersFn UdpPortHolders() {
    return Load(g_udp_port_holders);
}
AddressLookupFn AddressLookup() {
    return Load(g_address_lookup);
}
AddressNameLookupFn AddressNameLookup() {
    return Load(g_address_name_lookup);
}
ReceiveFn ReceiveFor(NVX_SOCKET s) {
    const ReceiveFn fn = Load(g_receive);
    return fn && Load(g_receive_socket) == s ? fn : nullptr;
}

}  // namespace nvx::os::seams

namespace nvx::os {

int64_t CalendarSeconds() {
    // One load serves both the test and the call, so a setter clearing the slot in between cannot
    // cause a null call.
    const CalendarClockFn fn = seams::CalendarClock();
    return fn ? fn() : RealCalendarSeconds();
}

uint32_t TickMs() {
    const TickClockFn fn = seams::TickClock();
    return fn ? fn() : RealTickMs();
}

bool FindUdpPortHolders(UdpPortHolder* ports, size_t count, PortQuestions* q) {
    for (size_t i = 0; i < count; ++i) {
        ports[i].held = ports[i].contested = ports[i].named = false;
        ports[i].holder = ports[i].socket = 0;
    }
    const UdpPortHoldersFn fn = seams::UdpPortHolders();
    return fn ? fn(ports, count) : RealFindUdpPortHolders(ports, count, q);
}

}  // namespace nvx::os
