// Placeholder until the key/value store itself is built: the store holds nothing
// yet, so flushing it and releasing its lock have nothing to do. The full store
// replaces this file.
#include "frame/kvstore.h"

namespace nvx {

void FlushKeyValueStore() {}
void DestroySecondStoreLock() {}

}  // namespace nvx
