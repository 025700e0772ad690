// The host cache's entries and their indexes.
//
// Every entry lives the same 600 seconds, so the entries are kept in order of their
// creation time: the expired ones are always at the two ends (too old at one end,
// dated in the future after the calendar clock was set back at the other) and expiry
// never walks live entries. Three hash indexes (asked name and resolved name without
// regard to case, address) lead from a key to its entries in insertion order, so a
// retrieval finds the oldest match without walking the cache. Not thread-safe: the
// host cache lock guards it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nvx {

struct HostCacheEntry;
struct HostKeyGroup;

enum HostIndexId { kByAskedName, kByResolvedName, kByAddress, kHostIndexCount };

// Ties an entry into one index: its neighbours with the same key, and that key's group.
struct HostIndexLink {
    HostCacheEntry* prev = nullptr;
    HostCacheEntry* next = nullptr;
    HostKeyGroup* group = nullptr;
};

// One cached answer; the store owns it once inserted.
struct HostCacheEntry {
    char* asked = nullptr;     // owned copy; null for a look-up by address
    char* resolved = nullptr;  // owned copy; null for a failed look-up
    uint32_t addr_net = 0;     // network byte order; 0 when none applies
    int64_t created = 0;       // calendar seconds when the look-up started
    bool failed = false;
    uint64_t order = 0;               // insertion order: smaller is older
    HostCacheEntry* newer = nullptr;  // neighbours by creation time
    HostCacheEntry* older = nullptr;
    HostIndexLink links[kHostIndexCount];
};

// Seconds an entry lives from its creation time.
constexpr int64_t kHostCacheLifetime = 600;

// An entry owning copies of the texts (either may be null); null when memory ran out.
HostCacheEntry* NewHostCacheEntry(const char* asked, const char* resolved, uint32_t addr_net,
                                  int64_t created, bool failed);
void DeleteHostCacheEntry(HostCacheEntry* e);

// True when an entry created at created is no longer valid at now: 600 seconds old or
// more, or dated after now.
bool HostCacheExpired(int64_t created, int64_t now);

// What a retrieval looks for: a name (null when none), an address, or both.
struct HostQuery {
    const char* name = nullptr;
    bool has_addr = false;
    uint32_t addr_net = 0;
};

// A hash index from one key of the entries to its entries, oldest first.
class HostKeyIndex {
  public:
    constexpr explicit HostKeyIndex(HostIndexId id) : id_(id) {}

    // The oldest entry with this name (case ignored) or address; null when none.
    HostCacheEntry* OldestByName(const char* name) const;
    HostCacheEntry* OldestByAddress(uint32_t addr_net) const;
    // Whether the entry has this index's key (a look-up by address has no asked name).
    bool Covers(const HostCacheEntry& e) const;
    // Makes sure that Add of this entry needs no memory. False when memory ran out.
    bool Reserve(const HostCacheEntry& e);
    // Appends a covered entry as the newest of its key. Reserve first.
    void Add(HostCacheEntry* e);
    void Remove(HostCacheEntry* e);
    // Releases the index's own memory; the entries are the store's.
    void Clear();

  private:
    struct Key {
        const char* name;
        uint32_t addr_net;
    };
    Key KeyOf(const HostCacheEntry& e) const;
    uint64_t Hash(const Key& k) const;
    bool Matches(const HostKeyGroup& g, uint64_t hash, const Key& k) const;
    HostKeyGroup* Find(const Key& k, uint64_t hash) const;
    HostCacheEntry* Oldest(const Key& k) const;
    HostKeyGroup** BucketOf(uint64_t hash) const;
    void Grow();
    void Unchain(HostKeyGroup* g);

    HostIndexId id_;
    HostKeyGroup** buckets_ = nullptr;
    size_t bucket_count_ = 0;  // zero or a power of two
    size_t group_count_ = 0;
    HostKeyGroup* spare_ = nullptr;  // one group kept for the next new key
};

class HostCacheStore {
  public:
    constexpr HostCacheStore() = default;

    // Unlinks and frees every entry that has expired at now.
    void Expire(int64_t now);
    // The oldest (first inserted) entry matching the query; null when none.
    HostCacheEntry* FindOldest(const HostQuery& q) const;
    // Takes the entry as the newest inserted; false, leaving it to the caller, when
    // memory ran out.
    bool Insert(HostCacheEntry* e);
    // Frees every entry and the indexes' memory.
    void Clear();
    size_t size() const { return size_; }

  private:
    void LinkByCreation(HostCacheEntry* e);
    void Drop(HostCacheEntry* e);  // unlinks and frees

    HostKeyIndex indexes_[kHostIndexCount] = {
        HostKeyIndex(kByAskedName), HostKeyIndex(kByResolvedName), HostKeyIndex(kByAddress)};
    HostCacheEntry* newest_ = nullptr;  // by creation time
    HostCacheEntry* oldest_ = nullptr;
    uint64_t next_order_ = 0;
    size_t size_ = 0;
};

}  // namespace nvx
