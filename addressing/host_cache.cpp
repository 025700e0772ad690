// Placeholder until the host cache itself is built: the cache holds nothing yet, so
// purging it has nothing to do. The full cache replaces this file.
#include "addressing/host_cache.h"

namespace nvx {

void PurgeHostCache() {}

}  // namespace nvx
