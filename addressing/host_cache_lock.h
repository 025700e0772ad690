// The one lock of the host cache's two stores (IPv4 answers for the older calls,
// answers of both families for the IPv6-aware paths).
#pragma once

#include "frame/portability.h"

namespace nvx {

// Created by the first user after load or after a purge; two threads racing to create
// it agree on one. Null when no lock can be created.
Lock* HostCacheLock();
// Forgets and destroys the lock; for the purge, which no other call overlaps.
void DestroyHostCacheLock();

}  // namespace nvx
