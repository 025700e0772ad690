// Entries of the host cache kept by creation time and reachable through the indexes.
#include "addressing/host_cache_store.h"

#include "frame/alloc.h"

namespace nvx {

HostCacheEntry* NewHostCacheEntry(const char* asked, const char* resolved, uint32_t addr_net,
                                  int64_t created, bool failed) {
    auto* e = New<HostCacheEntry>();
    if (!e) return nullptr;
    e->addr_net = addr_net;
    e->created = created;
    e->failed = failed;
    e->asked = DuplicateText(asked);
    e->resolved = DuplicateText(resolved);
    if ((asked && !e->asked) || (resolved && !e->resolved)) {
        DeleteHostCacheEntry(e);
        return nullptr;
    }
    return e;
}

bool SetEntryAddresses(HostCacheEntry* e, const NetAddress* addrs, int count) {
    if (count <= 0) return true;
    void* room = Allocate(sizeof(NetAddress) * static_cast<size_t>(count));
    if (!room) return false;
    e->addrs = static_cast<NetAddress*>(room);
    for (int i = 0; i < count; ++i) new (&e->addrs[i]) NetAddress(addrs[i]);
    e->addr_count = count;
    return true;
}

void DeleteHostCacheEntry(HostCacheEntry* e) {
    if (!e) return;
    Release(e->addrs);
    Release(e->asked);
    Release(e->resolved);
    Delete(e);
}

bool HostCacheExpired(int64_t created, int64_t now) {
    if (created > now) return true;
    // Unsigned, so that clocks far apart cannot overflow the difference.
    const uint64_t age = static_cast<uint64_t>(now) - static_cast<uint64_t>(created);
    return age >= static_cast<uint64_t>(kHostCacheLifetime);
}

void HostCacheStore::Expire(int64_t now) {
    // The live entries are one run in creation order; expired ones sit at the ends.
    while (oldest_ && HostCacheExpired(oldest_->created, now)) Drop(oldest_);
    while (newest_ && HostCacheExpired(newest_->created, now)) Drop(newest_);
}

HostCacheEntry* HostCacheStore::FindOldest(const HostQuery& q) const {
    HostCacheEntry* by_name = q.name ? by_name_.Oldest(NameHostKey(q.name)) : nullptr;
    HostCacheEntry* by_addr = q.has_addr ? by_address_.Oldest(AddressHostKey(q.addr_net)) : nullptr;
    if (!by_name) return by_addr;
    if (!by_addr) return by_name;
    return by_addr->order < by_name->order ? by_addr : by_name;
}

namespace {

// The key of each of an entry's links; a slot whose key.name.text and address
// stay unused (no such name) gets used = false.
struct EntryKeys {
    HostKey keys[kHostSlotCount];
    bool used[kHostSlotCount] = {};
};

EntryKeys KeysOf(const HostCacheEntry& e) {
    EntryKeys k;
    if (e.asked) {
        k.keys[kAskedSlot] = NameHostKey(e.asked);
        k.used[kAskedSlot] = true;
    }
    if (e.resolved) {
        k.keys[kResolvedSlot] = NameHostKey(e.resolved);
        // One place is enough when both names are the same key.
        k.used[kResolvedSlot] =
            !e.address_name &&
            (!e.asked || !SameNameIgnoringCase(e.asked, k.keys[kAskedSlot].name.length, e.resolved,
                                               k.keys[kResolvedSlot].name.length));
    }
    k.keys[kAddressSlot] = AddressHostKey(e.addr_net);
    k.used[kAddressSlot] = true;
    return k;
}

}  // namespace

bool HostCacheStore::Insert(HostCacheEntry* e) {
    const EntryKeys k = KeysOf(*e);
    size_t new_names = 0;
    for (HostLinkSlot slot : {kAskedSlot, kResolvedSlot}) {
        if (k.used[slot] && !by_name_.Has(k.keys[slot])) ++new_names;
    }
    const size_t new_addresses = by_address_.Has(k.keys[kAddressSlot]) ? 0 : 1;
    if (!by_name_.Reserve(new_names) || !by_address_.Reserve(new_addresses)) return false;
    e->order = next_order_++;
    LinkByCreation(e);
    e->links[kAskedSlot].name = e->asked;
    e->links[kResolvedSlot].name = e->resolved;
    for (HostLinkSlot slot : {kAskedSlot, kResolvedSlot, kAddressSlot}) {
        e->links[slot].entry = e;
        if (k.used[slot]) IndexOf(slot).Add(&e->links[slot], k.keys[slot]);
    }
    ++size_;
    return true;
}

// Usually the new entry is the newest; one whose look-up overlapped younger inserts
// walks back past just those.
void HostCacheStore::LinkByCreation(HostCacheEntry* e) {
    HostCacheEntry* older = newest_;
    HostCacheEntry* newer = nullptr;
    while (older && older->created > e->created) {
        newer = older;
        older = older->older;
    }
    e->older = older;
    e->newer = newer;
    (older ? older->newer : oldest_) = e;
    (newer ? newer->older : newest_) = e;
}

void HostCacheStore::Drop(HostCacheEntry* e) {
    for (HostLinkSlot slot : {kAskedSlot, kResolvedSlot, kAddressSlot}) {
        IndexOf(slot).Remove(&e->links[slot]);
    }
    (e->older ? e->older->newer : oldest_) = e->newer;
    (e->newer ? e->newer->older : newest_) = e->older;
    --size_;
    DeleteHostCacheEntry(e);
}

void HostCacheStore::Clear() {
    for (HostCacheEntry* e = newest_; e;) {
        HostCacheEntry* next = e->older;
        DeleteHostCacheEntry(e);
        e = next;
    }
    by_name_.Clear();
    by_address_.Clear();
    newest_ = nullptr;
    oldest_ = nullptr;
    size_ = 0;
}

}  // namespace nvx
