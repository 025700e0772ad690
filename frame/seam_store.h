// Where the test seams keep their replacements, for both platform folders: each
// platform calls the replacement when there is one and its real function otherwise.
#pragma once

#include "frame/platform.h"

namespace nvx::os {

// The real clocks beneath their seams, one pair in each platform folder.
int64_t RealCalendarSeconds();
uint32_t RealTickMs();
// The host's own answer beneath the holders seam; the ports come cleared.
bool RealFindUdpPortHolders(UdpPortHolder* ports, size_t count, PortQuestions* q);

namespace seams {

// The replacement a test installed, or null for the real function.
CalendarClockFn CalendarClock();
TickClockFn TickClock();
HostByNameFn HostByName();
HostByAddrFn HostByAddr();
CommandRunnerFn CommandRunner();
UdpPortHoldersFn UdpPortHolders();
AddressLookupFn AddressLookup();
AddressNameLookupFn AddressNameLookup();
// The receive a test put in place for socket s, or null.
ReceiveFn ReceiveFor(NVX_SOCKET s);

}  // namespace seams
}  // namespace nvx::os
