// Library-wide state: the start-up count, the library lock, the two registry
// switches and the protocol support flags. Every subsystem reads it; only the
// start-up and clean-up of the library change it.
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

// The writers, for start-up and clean-up only. They never overlap other calls, but
// other threads read the state while the library runs: the state is atomic.
int32_t StartCount();
void SetStartCount(int32_t count);
void SetLibraryLock(Lock* lock);
// Takes the lock away (null from then on) and hands it back for destruction.
Lock* TakeLibraryLock();
void SetSwitches(bool dns_lookup, bool arp_route_execution);
void SetSupportFlags(int ip, int ipx);

}  // namespace nvx
