// The key/value store: text files of sections and entries kept in memory and
// written back at the last clean-up.
#pragma once

namespace nvx {

// Writes back the changed files and releases the store; the last NVX_cleanup calls it
// once the socket layer has stopped. An empty store does nothing.
void FlushKeyValueStore();
// Releases the store's second lock if it exists.
void DestroySecondStoreLock();

}  // namespace nvx
