// Filling the key/value store. Internal only: nothing exported calls these; the
// tests use them to put files into the store before a flush. Not thread-safe: the
// caller serialises them with the flush, as start-up and clean-up are serialised.
//
// Each adds a node at the end of its parent's list, owning copies of the texts, and
// returns it, or null (nothing added) when memory ran out or a text is null or holds
// a line break: one line per section and entry is what keeps the written file
// meaning what the store holds.
#pragma once

#include "frame/kvstore.h"

namespace nvx {

// A file node for path, not marked changed, with modification time 0.
StoreNode* AddStoreFile(const char* path);
StoreNode* AddStoreSection(StoreNode* file, const char* name);
StoreNode* AddStoreEntry(StoreNode* section, const char* key, const char* value);
// Marks a file node as changed, so that the next flush rewrites it.
void MarkStoreFileChanged(StoreNode* file);

}  // namespace nvx
