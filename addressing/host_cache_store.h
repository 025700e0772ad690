// The host cache's entries and their indexes.
//
// Every entry lives the same 600 seconds, so the entries are kept in order of their
// creation time: the expired ones are always at the two ends (too old at one end,
// dated in the future after the calendar clock was set back at the other) and expiry
// never walks live entries. Two hash indexes, one over names (asked and resolved, case
// ignored) and one over addresses, lead from a key to its entries in insertion order,
// so a retrieval finds the oldest match without walking the cache. Not thread-safe:
// the host cache lock guards it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "addressing/name_key.h"
#include "frame/net_address.h"

namespace nvx {

struct HostCacheEntry;
struct HostKeyGroup;

// The places of an entry in the indexes: by its asked name, by its resolved name
// (unless that equals the asked name), and by its address.
enum HostLinkSlot { kAskedSlot, kResolvedSlot, kAddressSlot, kHostSlotCount };

// One entry's place in one index: its neighbours with the same key, in insertion order.
struct HostIndexLink {
    HostIndexLink* prev = nullptr;
    HostIndexLink* next = nullptr;
    HostKeyGroup* group = nullptr;  // null while not linked
    HostCacheEntry* entry = nullptr;
    const char* name = nullptr;  // the entry's text this link is keyed by (name index)
};

// One cached answer; the store owns it once inserted.
struct HostCacheEntry {
    char* asked = nullptr;     // owned copy; null for a look-up by address
    char* resolved = nullptr;  // owned copy; null for a failed look-up
    uint32_t addr_net = 0;     // network byte order; 0 when none applies
    int64_t created = 0;       // calendar seconds when the look-up started
    bool failed = false;
    // The name of an address: found by the asked text (the address) alone, never by
    // the name it holds, which says nothing of the name's own addresses.
    bool address_name = false;
    // The answers of both families, for the store of the IPv6-aware paths; owned.
    NetAddress* addrs = nullptr;
    int addr_count = 0;
    uint64_t order = 0;               // insertion order: smaller is older
    HostCacheEntry* newer = nullptr;  // neighbours by creation time
    HostCacheEntry* older = nullptr;
    HostIndexLink links[kHostSlotCount];
};

// Seconds an entry lives from its creation time.
constexpr int64_t kHostCacheLifetime = 600;

// An entry owning copies of the texts (either may be null); null when memory ran out.
HostCacheEntry* NewHostCacheEntry(const char* asked, const char* resolved, uint32_t addr_net,
                                  int64_t created, bool failed);
void DeleteHostCacheEntry(HostCacheEntry* e);
// Gives the entry its own copy of count addresses; false when memory ran out.
bool SetEntryAddresses(HostCacheEntry* e, const NetAddress* addrs, int count);

// True when an entry created at created is no longer valid at now: 600 seconds old or
// more, or dated after now.
bool HostCacheExpired(int64_t created, int64_t now);

// What a retrieval looks for: a name (null when none), an address, or both.
struct HostQuery {
    const char* name = nullptr;
    bool has_addr = false;
    uint32_t addr_net = 0;
};

// A key of an index: a name (case ignored) or an address, with its hash.
struct HostKey {
    NameKey name;  // name.text null for an address key
    uint32_t addr_net = 0;
};
HostKey NameHostKey(const char* name);
HostKey AddressHostKey(uint32_t addr_net);

// A hash index from a key to the links with that key, oldest first.
class HostKeyIndex {
  public:
    constexpr HostKeyIndex() = default;

    // The entry of the oldest link with this key; null when none.
    HostCacheEntry* Oldest(const HostKey& k) const;
    bool Has(const HostKey& k) const { return Find(k) != nullptr; }
    // Makes sure that n Adds of new keys need no memory. False when memory ran out.
    bool Reserve(size_t n);
    // Appends the link as the newest of its key. Reserve first for a new key.
    void Add(HostIndexLink* link, const HostKey& k);
    void Remove(HostIndexLink* link);
    // Releases the index's own memory; the entries are the store's.
    void Clear();

  private:
    bool Matches(const HostKeyGroup& g, const HostKey& k) const;
    HostKeyGroup* Find(const HostKey& k) const;
    HostKeyGroup** BucketOf(uint64_t hash) const;
    void Grow();
    void Unchain(HostKeyGroup* g);
    void KeepSpare(HostKeyGroup* g);

    HostKeyGroup** buckets_ = nullptr;
    size_t bucket_count_ = 0;  // zero or a power of two
    size_t group_count_ = 0;
    HostKeyGroup* spares_ = nullptr;  // groups kept for new keys, through their chain
    size_t spare_count_ = 0;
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
    HostKeyIndex& IndexOf(HostLinkSlot slot) {
        return slot == kAddressSlot ? by_address_ : by_name_;
    }

    HostKeyIndex by_name_;
    HostKeyIndex by_address_;
    HostCacheEntry* newest_ = nullptr;  // by creation time
    HostCacheEntry* oldest_ = nullptr;
    uint64_t next_order_ = 0;
    size_t size_ = 0;
};

}  // namespace nvx
