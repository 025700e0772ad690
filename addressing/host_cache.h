// The host cache: resolved names kept for the library's look-ups.
#pragma once

namespace nvx {

// Empties the cache and destroys its lock; the last NVX_cleanup calls it. Nothing to
// do for a cache that holds nothing.
void PurgeHostCache();

}  // namespace nvx
