// The process-wide key/value store: text files made of named sections of key=value
// entries, kept in memory and written back by the last clean-up. Nothing exported
// reaches it; the filling operations of frame/kvstore_fill.h are for tests.
#pragma once

#include <cstdint>

#include "frame/platform.h"
#include "frame/portability.h"

namespace nvx {

struct StoreFileState {
    int32_t dirty;     // non-zero: the contents in memory differ from the disk
    int64_t mod_time;  // the file's modification time right after our last write; 0 unknown
};

// One node of the store tree. The head's children are file nodes (name = path,
// state set); a file's children are sections (name); a section's children are
// entries (name = key, value set). Siblings are kept in the order they are written.
struct StoreNode {
    char* name;
    StoreFileState* state;  // file nodes only
    char* value;            // entry nodes only
    StoreNode* child;
    StoreNode* next;
};

// How long a flush waits for a file that another process holds, and how often it
// tries again meanwhile.
inline constexpr uint32_t kStoreOpenBudgetMs = 10000;
inline constexpr uint32_t kStoreOpenStepMs = 100;

// The static head "(dbListHead)"; never freed.
StoreNode* StoreHead();
// The slot of the lock that guards the tree: created by the flush, destroyed after it.
Lock** StoreLockSlot();
// A further lock slot of the store, left alone by the flush and emptied by clean-up.
Lock** SecondStoreLockSlot();

// Writes every changed file, then frees every file node; the head stays, childless.
// The budget is how long each locked file is waited for.
void FlushKeyValueStore();
void FlushKeyValueStore(uint32_t open_budget_ms);

// Writes one file node if it is marked changed. 0 when written or not needing it;
// 1 when it could not be written (not opened within the budget, or a write failed),
// in which case the file keeps its old contents and the node stays marked changed.
int FlushStoreFile(StoreNode* file, uint32_t open_budget_ms = kStoreOpenBudgetMs);

// Opens path for rewriting with "deny read and write" sharing. While another process
// holds the file it tries again every kStoreOpenStepMs within the budget; any other
// failure gives up at once. Null when not opened. *tries, when given, receives the
// number of attempts made.
os::File* OpenSharedWithRetry(const char* path, uint32_t budget_ms, uint32_t* tries = nullptr);

// Last-modification time in seconds since 1970, or 0 when unreadable.
int64_t GetFileModTime(const char* path);

// Frees every file node with its sections and entries.
void FreeStoreFiles();

// Destroys the second store lock if it exists and empties its slot.
void DestroySecondStoreLock();

}  // namespace nvx
