// The process-wide host cache behind NVX_HostCacheRetrieval.
#pragma once

#include <cstddef>

namespace nvx {

// Frees every cached entry and the cache's lock; the next retrieval starts afresh.
// Called by the last NVX_cleanup, which no other call overlaps.
void PurgeHostCache();

// Number of entries held, expired ones included until a retrieval removes them.
size_t HostCacheSize();

}  // namespace nvx
