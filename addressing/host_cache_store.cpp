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

void DeleteHostCacheEntry(HostCacheEntry* e) {
    if (!e) return;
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
    HostCacheEntry* candidates[kHostIndexCount] = {};
    if (q.name) {
        candidates[kByAskedName] = indexes_[kByAskedName].OldestByName(q.name);
        candidates[kByResolvedName] = indexes_[kByResolvedName].OldestByName(q.name);
    }
    if (q.has_addr) candidates[kByAddress] = indexes_[kByAddress].OldestByAddress(q.addr_net);
    HostCacheEntry* best = nullptr;
    for (HostCacheEntry* c : candidates) {
        if (c && (!best || c->order < best->order)) best = c;
    }
    return best;
}

bool HostCacheStore::Insert(HostCacheEntry* e) {
    for (HostKeyIndex& index : indexes_) {
        if (index.Covers(*e) && !index.Reserve(*e)) return false;
    }
    e->order = next_order_++;
    LinkByCreation(e);
    for (HostKeyIndex& index : indexes_) {
        if (index.Covers(*e)) index.Add(e);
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
    for (HostKeyIndex& index : indexes_) index.Remove(e);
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
    for (HostKeyIndex& index : indexes_) index.Clear();
    newest_ = nullptr;
    oldest_ = nullptr;
    size_ = 0;
}

}  // namespace nvx
