// Library-wide state owned by the lifecycle: the start-up count, the library lock,
// the two registry switches and the protocol support flags.
#pragma once

#include <cstdint>

#include "frame/portability.h"

namespace nvx {

// True while the start-up count is above 0 (the start-up guard).
bool IsStarted();
// The library lock; exists from the first start-up to the last clean-up.
Lock* LibraryLock();
// Registry switches; both on before any start-up.
bool DnsLookupEnabled();
bool ArpRouteExecutionEnabled();
// Support flags set by the last full start-up's protocol probe.
int IpSupported();
int IpxSupported();

}  // namespace nvx
