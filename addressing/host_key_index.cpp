// The hash indexes of the host cache: key -> group of entries with that key, oldest
// first. Chained buckets of groups, grown to keep at most one group per bucket on
// average; a failed growth keeps the current buckets (slower, still correct).
#include <cstring>

#include "addressing/host_cache_store.h"
#include "addressing/text_chars.h"
#include "frame/alloc.h"

namespace nvx {

struct HostKeyGroup {
    HostKeyGroup* chain = nullptr;  // next group in the same bucket
    uint64_t hash = 0;
    HostCacheEntry* first = nullptr;  // oldest
    HostCacheEntry* last = nullptr;   // newest
};

namespace {

constexpr size_t kFirstBucketCount = 16;

uint64_t Mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    return h ^ (h >> 33);
}

uint64_t HashNameIgnoringCase(const char* name) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (const char* p = name; *p != '\0'; ++p) {
        h ^= static_cast<unsigned char>(AsciiLower(*p));
        h *= 0x100000001b3ULL;
    }
    return Mix(h);
}

HostKeyGroup** NewBuckets(size_t count) {
    auto* buckets = static_cast<HostKeyGroup**>(Allocate(count * sizeof(HostKeyGroup*)));
    if (buckets) std::memset(buckets, 0, count * sizeof(HostKeyGroup*));
    return buckets;
}

}  // namespace

HostKeyIndex::Key HostKeyIndex::KeyOf(const HostCacheEntry& e) const {
    switch (id_) {
        case kByAskedName:
            return {e.asked, 0};
        case kByResolvedName:
            return {e.resolved, 0};
        default:
            return {nullptr, e.addr_net};
    }
}

uint64_t HostKeyIndex::Hash(const Key& k) const {
    return id_ == kByAddress ? Mix(k.addr_net) : HashNameIgnoringCase(k.name);
}

bool HostKeyIndex::Matches(const HostKeyGroup& g, uint64_t hash, const Key& k) const {
    if (g.hash != hash) return false;
    const Key mine = KeyOf(*g.first);
    return id_ == kByAddress ? mine.addr_net == k.addr_net : EqualsIgnoringCase(mine.name, k.name);
}

HostKeyGroup** HostKeyIndex::BucketOf(uint64_t hash) const {
    return &buckets_[hash & (bucket_count_ - 1)];
}

HostKeyGroup* HostKeyIndex::Find(const Key& k, uint64_t hash) const {
    if (bucket_count_ == 0) return nullptr;
    for (HostKeyGroup* g = *BucketOf(hash); g; g = g->chain) {
        if (Matches(*g, hash, k)) return g;
    }
    return nullptr;
}

HostCacheEntry* HostKeyIndex::Oldest(const Key& k) const {
    const HostKeyGroup* g = Find(k, Hash(k));
    return g ? g->first : nullptr;
}

HostCacheEntry* HostKeyIndex::OldestByName(const char* name) const {
    return Oldest({name, 0});
}

HostCacheEntry* HostKeyIndex::OldestByAddress(uint32_t addr_net) const {
    return Oldest({nullptr, addr_net});
}

bool HostKeyIndex::Covers(const HostCacheEntry& e) const {
    return id_ == kByAddress || KeyOf(e).name != nullptr;
}

void HostKeyIndex::Grow() {
    const size_t count = bucket_count_ == 0 ? kFirstBucketCount : bucket_count_ * 2;
    HostKeyGroup** fresh = NewBuckets(count);
    if (!fresh) return;
    for (size_t i = 0; i < bucket_count_; ++i) {
        for (HostKeyGroup* g = buckets_[i]; g;) {
            HostKeyGroup* next = g->chain;
            HostKeyGroup** head = &fresh[g->hash & (count - 1)];
            g->chain = *head;
            *head = g;
            g = next;
        }
    }
    Release(buckets_);
    buckets_ = fresh;
    bucket_count_ = count;
}

bool HostKeyIndex::Reserve(const HostCacheEntry& e) {
    if (group_count_ >= bucket_count_) Grow();
    if (bucket_count_ == 0) return false;
    const Key k = KeyOf(e);
    if (spare_ || Find(k, Hash(k))) return true;
    spare_ = New<HostKeyGroup>();
    return spare_ != nullptr;
}

void HostKeyIndex::Add(HostCacheEntry* e) {
    const Key k = KeyOf(*e);
    const uint64_t hash = Hash(k);
    HostKeyGroup* g = Find(k, hash);
    if (!g) {
        g = spare_;
        spare_ = nullptr;
        *g = HostKeyGroup{};
        g->hash = hash;
        HostKeyGroup** head = BucketOf(hash);
        g->chain = *head;
        *head = g;
        ++group_count_;
    }
    HostIndexLink& link = e->links[id_];
    link = HostIndexLink{g->last, nullptr, g};
    if (g->last) {
        g->last->links[id_].next = e;
    } else {
        g->first = e;
    }
    g->last = e;
}

void HostKeyIndex::Unchain(HostKeyGroup* g) {
    for (HostKeyGroup** p = BucketOf(g->hash); *p; p = &(*p)->chain) {
        if (*p == g) {
            *p = g->chain;
            --group_count_;
            return;
        }
    }
}

void HostKeyIndex::Remove(HostCacheEntry* e) {
    HostIndexLink& link = e->links[id_];
    HostKeyGroup* g = link.group;
    if (!g) return;
    (link.prev ? link.prev->links[id_].next : g->first) = link.next;
    (link.next ? link.next->links[id_].prev : g->last) = link.prev;
    link = HostIndexLink{};
    if (g->first) return;
    Unchain(g);
    if (spare_) {
        Delete(g);
    } else {
        spare_ = g;
    }
}

void HostKeyIndex::Clear() {
    for (size_t i = 0; i < bucket_count_; ++i) {
        for (HostKeyGroup* g = buckets_[i]; g;) {
            HostKeyGroup* next = g->chain;
            Delete(g);
            g = next;
        }
    }
    Release(buckets_);
    Delete(spare_);
    buckets_ = nullptr;
    spare_ = nullptr;
    bucket_count_ = 0;
    group_count_ = 0;
}

}  // namespace nvx
