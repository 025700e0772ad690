// The hash indexes of the host cache: key -> group of links with that key, oldest
// first. Chained buckets of groups, grown to keep at most one group per bucket on
// average; a failed growth keeps the current buckets (slower, still correct).
#include <cstring>

#include "addressing/host_cache_store.h"
#include "frame/alloc.h"

namespace nvx {

// A group exists in a bucket only while it has at least one link, so code that finds one may read
// first without a null check. It keeps no copy of its key: the text or address is read through the
// first link, and only the hash and name length are stored here.
struct HostKeyGroup {
    HostKeyGroup* chain = nullptr;  // next group in the same bucket (or spare)
    uint64_t hash = 0;
    size_t name_length = 0;          // name keys only
    HostIndexLink* first = nullptr;  // oldest
    HostIndexLink* last = nullptr;   // newest
};

namespace {

constexpr size_t kFirstBucketCount = 16;
constexpr size_t kSparesKept = 2;  // what one entry may need: its two names

HostKeyGroup** NewBuckets(size_t count) {
    auto* buckets = static_cast<HostKeyGroup**>(Allocate(count * sizeof(HostKeyGroup*)));
    if (buckets) std::memset(buckets, 0, count * sizeof(HostKeyGroup*));
    return buckets;
}

}  // namespace

HostKey NameHostKey(const char* name) {
    HostKey k;
    k.name = MakeNameKey(name);
    return k;
}

HostKey AddressHostKey(uint32_t addr_net) {
    HostKey k;
    k.addr_net = addr_net;
    // The hash goes into the name part even though there is no name, so bucket choice and the
    // first comparison work alike for both kinds of key.
    k.name.hash = MixHash(addr_net);
    return k;
}

// Comparing with the first link stays valid when older entries go: the next link has the same key
// and takes over as first, though its name may differ in letter case.
bool HostKeyIndex::Matches(const HostKeyGroup& g, const HostKey& k) const {
    if (g.hash != k.name.hash) return false;
    if (!k.name.text) return g.first->entry->addr_net == k.addr_net;
    return SameNameIgnoringCase(g.first->name, g.name_length, k.name.text, k.name.length);
}

HostKeyGroup** HostKeyIndex::BucketOf(uint64_t hash) const {
    // The mask replaces a modulo because the count is a power of two: with 16 buckets, hash 0x35
    // lands in bucket 5. The count must not be zero here.
    return &buckets_[hash & (bucket_count_ - 1)];
}

HostKeyGroup* HostKeyIndex::Find(const HostKey& k) const {
    if (bucket_count_ == 0) return nullptr;
    for (HostKeyGroup* g = *BucketOf(k.name.hash); g; g = g->chain) {
        if (Matches(*g, k)) return g;
    }
    return nullptr;
}

HostCacheEntry* HostKeyIndex::Oldest(const HostKey& k) const {
    const HostKeyGroup* g = Find(k);
    return g ? g->first->entry : nullptr;
}

void HostKeyIndex::Grow() {
    const size_t count = bucket_count_ == 0 ? kFirstBucketCount : bucket_count_ * 2;
    HostKeyGroup** fresh = NewBuckets(count);
    if (!fresh) return;
    for (size_t i = 0; i < bucket_count_; ++i) {
        for (HostKeyGroup* g = buckets_[i]; g;) {
            HostKeyGroup* next = g->chain;
            // Regrouping uses the stored hash, so no name is read or hashed again. With 32
            // buckets, hash 0x35 moves from bucket 5 to bucket 21.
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

bool HostKeyIndex::Reserve(size_t n) {
    if (n == 0) return true;
    // With 16 buckets and 15 groups, two new names make 17 and double the buckets. A failed growth
    // matters only when there are no buckets at all.
    if (group_count_ + n > bucket_count_) Grow();
    if (bucket_count_ == 0) return false;
    while (spare_count_ < n) {
        auto* g = New<HostKeyGroup>();
        if (!g) return false;
        KeepSpare(g);
    }
    return true;
}

void HostKeyIndex::KeepSpare(HostKeyGroup* g) {
    g->chain = spares_;
    spares_ = g;
    ++spare_count_;
}

void HostKeyIndex::Add(HostIndexLink* link, const HostKey& k) {
    HostKeyGroup* g = Find(k);
    if (!g) {
        // Taken without a null check: a new key relies on an earlier Reserve. This lets the store
        // reserve in both indexes first and then link an entry with no step that can fail.
        g = spares_;
        spares_ = g->chain;
        --spare_count_;
        *g = HostKeyGroup{};
        g->hash = k.name.hash;
        g->name_length = k.name.length;
        HostKeyGroup** head = BucketOf(g->hash);
        g->chain = *head;
        *head = g;
        ++group_count_;
    }
    link->prev = g->last;
    link->next = nullptr;
    link->group = g;
    (g->last ? g->last->next : g->first) = link;
    g->last = link;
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

void HostKeyIndex::Remove(HostIndexLink* link) {
    HostKeyGroup* g = link->group;
    // A link that was never added, such as that of a resolved name equal to the asked one, has no
    // group and is skipped.
    if (!g) return;
    (link->prev ? link->prev->next : g->first) = link->next;
    (link->next ? link->next->prev : g->last) = link->prev;
    link->prev = link->next = nullptr;
    link->group = nullptr;
    if (g->first) return;
    // Unchaining must come first, because KeepSpare overwrites the chain pointer that the bucket's
    // list still needs.
    Unchain(g);
    if (spare_count_ < kSparesKept) {
        KeepSpare(g);
    } else {
        Delete(g);
    }
}

// Links are neither read nor reset, so this also works after the store has freed the entries that
// contain them.
void HostKeyIndex::Clear() {
    for (size_t i = 0; i < bucket_count_; ++i) {
        for (HostKeyGroup* g = buckets_[i]; g;) {
            HostKeyGroup* next = g->chain;
            Delete(g);
            g = next;
        }
    }
    while (spares_) {
        HostKeyGroup* next = spares_->chain;
        Delete(spares_);
        spares_ = next;
    }
    Release(buckets_);
    buckets_ = nullptr;
    bucket_count_ = 0;
    group_count_ = 0;
    spare_count_ = 0;
}

}  // namespace nvx
