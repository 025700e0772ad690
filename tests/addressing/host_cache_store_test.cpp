// The indexed store against a plain model of the cache: one list, newest inserted
// first, walked whole on every retrieval. Any difference in which entry answers, or
// in which entries survive expiry, is a fault of the index.
#include "addressing/host_cache_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "frame/alloc.h"

namespace {

using nvx::HostCacheEntry;
using nvx::HostCacheStore;
using nvx::HostQuery;

// The id is the entry's index in the test's by_id list, which links a model answer to the store's
// pointer.
struct ModelEntry {
    int id;
    std::string asked;  // empty: none
    std::string resolved;
    uint32_t addr;
    int64_t created;
};

std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

class Model {
  public:
    void Insert(ModelEntry e) { list_.push_front(std::move(e)); }
    // Removes the expired entries and returns the id of the last match in list order.
    int Retrieve(const std::string* name, const uint32_t* addr, int64_t now) {
        // Later matches overwrite earlier ones. As the newest entry is at the front, the value
        // left at the end is the oldest match, which is what FindOldest has to return.
        int match = -1;
        for (auto it = list_.begin(); it != list_.end();) {
            const int64_t age = now - it->created;
            // An entry lives for ages 0 to 599. A negative age means the clock was set back to
            // before its creation, and that ends it as well.
            if (age >= 600 || age < 0) {
                it = list_.erase(it);
                continue;
            }
            const bool by_name =
                name && ((!it->asked.empty() && Lower(it->asked) == Lower(*name)) ||
                         (!it->resolved.empty() && Lower(it->resolved) == Lower(*name)));
            if (by_name || (addr && *addr == it->addr)) match = it->id;
            ++it;
        }
        return match;
    }
    size_t size() const { return list_.size(); }

  private:
    std::list<ModelEntry> list_;
};

class StoreTest : public ::testing::Test {
  protected:
    // Tests leave entries behind, so the store is emptied before it is destroyed.
    void TearDown() override { store_.Clear(); }

    HostCacheEntry* Add(const char* asked, const char* resolved, uint32_t addr, int64_t created) {
        // A null resolved name makes the entry a negative one.
        HostCacheEntry* e = nvx::NewHostCacheEntry(asked, resolved, addr, created, !resolved);
        EXPECT_NE(e, nullptr);
        EXPECT_TRUE(store_.Insert(e));
        return e;
    }
    HostCacheEntry* ByName(const char* name, int64_t now) {
        // Both helpers expire first and then search, the same order as in the model, so that a
        // stale entry cannot be the answer.
        store_.Expire(now);
        HostQuery q;
        q.name = name;
        return store_.FindOldest(q);
    }
    HostCacheEntry* ByAddr(uint32_t addr, int64_t now) {
        store_.Expire(now);
        HostQuery q;
        q.has_addr = true;
        q.addr_net = addr;
        return store_.FindOldest(q);
    }

    HostCacheStore store_;
};

TEST_F(StoreTest, MatchesAskedAndResolvedNamesWithoutCaseAndTheAddress) {
    HostCacheEntry* e = Add("Alias", "Printer7.Example", 0x0a000001, 100);
    EXPECT_EQ(ByName("aLIAS", 100), e);
    EXPECT_EQ(ByName("printer7.example", 100), e);
    EXPECT_EQ(ByAddr(0x0a000001, 100), e);
    // One character too few and one too many: a shared prefix is not a match.
    EXPECT_EQ(ByName("Alia", 100), nullptr);
    EXPECT_EQ(ByName("Aliass", 100), nullptr);
    // The same address with its bytes reversed; addresses are compared as stored, without
    // conversion.
    EXPECT_EQ(ByAddr(0x0100000a, 100), nullptr);
}

TEST_F(StoreTest, OldestInsertedMatchWinsEvenWhenCreatedLater) {
    // A look-up that started later (created 101) but was inserted first is older in
    // insertion order, as two threads that missed at once would leave it.
    HostCacheEntry* first = Add("dup", "dup.example", 1, 101);
    HostCacheEntry* second = Add("dup", "dup.example", 2, 100);
    EXPECT_EQ(ByName("dup", 102), first);
    EXPECT_EQ(ByAddr(2, 102), second);
    // The entry created at 100 goes first, whatever the insertion order.
    EXPECT_EQ(ByAddr(2, 700), nullptr);
    // At 700 the first entry is 599 seconds old and still answers; at 701 it reaches 600 and goes.
    EXPECT_EQ(ByName("dup", 700), first);
    EXPECT_EQ(ByName("dup", 701), nullptr);
}

TEST_F(StoreTest, LifetimeEndsAtSixHundredSecondsAndBeforeCreation) {
    Add("a", "a.example", 1, 1000);
    EXPECT_NE(ByName("a", 1599), nullptr);
    EXPECT_EQ(ByName("a", 1600), nullptr);
    EXPECT_EQ(store_.size(), 0u);

    Add("b", "b.example", 2, 1000);
    EXPECT_EQ(ByName("b", 999), nullptr);  // calendar set back: stale, removed
    EXPECT_EQ(store_.size(), 0u);
    EXPECT_EQ(ByName("b", 1000), nullptr);  // and gone for good
}

TEST_F(StoreTest, ExtremeClockValuesDoNotOverflowTheAge) {
    // The true age is 2^64 - 6, which does not fit in a signed 64-bit integer, yet the entry must
    // count as expired.
    Add("far", "far.example", 1, INT64_MIN + 5);
    EXPECT_EQ(ByName("far", INT64_MAX), nullptr);
    // The age here is 10, but created + 600 would overflow, so the end of life cannot be found by
    // that sum.
    Add("near", "near.example", 1, INT64_MAX - 10);
    EXPECT_NE(ByName("near", INT64_MAX), nullptr);
}

TEST_F(StoreTest, NegativeEntriesMatchByAskedNameAndByTheirAddress) {
    HostCacheEntry* neg = Add("gone", nullptr, 0, 10);
    EXPECT_TRUE(neg->failed);
    EXPECT_EQ(ByName("GONE", 10), neg);
    // The entry was made with address 0, and a question for address 0 finds it although it has no
    // resolved name.
    EXPECT_EQ(ByAddr(0, 10), neg);
}

TEST_F(StoreTest, FailedAllocationLeavesTheStoreUsable) {
    for (long n = 1; n <= 8; ++n) {
        // The entry is made before the failure is armed, so it is an allocation inside Insert that
        // is made to fail.
        HostCacheEntry* e = nvx::NewHostCacheEntry("k", "k.example", 7, 0, false);
        ASSERT_NE(e, nullptr);
        nvx::testing::FailAllocation(n);
        const bool taken = store_.Insert(e);
        nvx::testing::FailAllocation(0);
        // A refused entry still belongs to the caller; an accepted one belongs to the store.
        if (!taken) nvx::DeleteHostCacheEntry(e);
    }
    // This needs at least one of the eight inserts to have been accepted. Several entries may
    // share the key by now, so the check is on the content and not on a pointer.
    ASSERT_NE(ByName("k", 0), nullptr);
    EXPECT_EQ(ByAddr(7, 0)->resolved, std::string("k.example"));
}

// Random inserts (created times out of order and clock steps both ways) and random
// retrievals; the store must pick the same entry as the model every time.
TEST(StoreModelTest, AgreesWithTheWholeListWalk) {
    // The fixed seed makes a failing step repeatable.
    std::mt19937 engine(12345);
    auto rng = [&engine] { return static_cast<uint32_t>(engine()); };
    const char* names[] = {"alpha", "Beta",          "gamma",        "DELTA",
                           "eps",   "alpha.example", "beta.example", ""};
    Model model;
    HostCacheStore store;
    std::vector<HostCacheEntry*> by_id;
    int64_t now = 1000;
    for (int step = 0; step < 20000; ++step) {
        const unsigned r = rng() % 100;
        if (r < 2) {
            now -= static_cast<int64_t>(rng() % 700);  // calendar set back
        } else if (r < 30) {
            now += static_cast<int64_t>(rng() % 80);
        }
        // The eighth name is empty, so questions for "" occur too. Resolved names are drawn from
        // the first seven and are not empty unless the look-up failed.
        const std::string name = names[rng() % 8];
        const uint32_t addr = rng() % 6;
        if (rng() % 3 == 0) {
            const bool by_addr = rng() % 2 == 0;
            const bool failed = rng() % 4 == 0;
            const std::string asked = by_addr && rng() % 2 ? "" : name;
            const std::string resolved = failed ? "" : names[rng() % 7];
            // Creation times lie up to 4 seconds back, so insertion order and creation order can
            // differ; answers follow the first and expiry the second.
            const int64_t created = now - static_cast<int64_t>(rng() % 5);  // slow look-ups
            const int id = static_cast<int>(by_id.size());
            HostCacheEntry* e =
                nvx::NewHostCacheEntry(asked.empty() ? nullptr : asked.c_str(),
                                       failed ? nullptr : resolved.c_str(), addr, created, failed);
            ASSERT_NE(e, nullptr);
            ASSERT_TRUE(store.Insert(e));
            // Pointers stay here after their entries expire, so they may be compared but not
            // dereferenced.
            by_id.push_back(e);
            model.Insert({id, asked, resolved, addr, created});
            continue;
        }
        const bool use_name = rng() % 3 != 0;
        // At least one key is set; about a quarter of the name questions carry an address as well,
        // and then either key may match.
        const bool use_addr = !use_name || rng() % 4 == 0;
        const int expected =
            model.Retrieve(use_name ? &name : nullptr, use_addr ? &addr : nullptr, now);
        store.Expire(now);
        HostQuery q;
        q.name = use_name ? name.c_str() : nullptr;
        q.has_addr = use_addr;
        q.addr_net = addr;
        const HostCacheEntry* got = store.FindOldest(q);
        ASSERT_EQ(got, expected < 0 ? nullptr : by_id[static_cast<size_t>(expected)])
            << "step " << step;
        // The size also shows an entry that expired wrongly, or failed to expire, without being
        // asked for.
        ASSERT_EQ(store.size(), model.size()) << "step " << step;
    }
    store.Clear();
    EXPECT_EQ(store.size(), 0u);
}

}  // namespace
