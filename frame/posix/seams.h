// The replaceable functions behind the test seams, as the Linux side reaches them.
#pragma once

#include <cstdint>

#include "frame/platform.h"

namespace nvx::os::posix {

// The replacement a test installed, or null for the real look-up.
HostByNameFn HostByNameSeam();
HostByAddrFn HostByAddrSeam();
// The receive a test put in place for socket s, or null.
ReceiveFn ReceiveSeamFor(NVX_SOCKET s);

// The real clocks beneath the seams.
int64_t RealCalendarSeconds();
uint32_t RealTickMs();

}  // namespace nvx::os::posix
