// The host cache's store of answers of both families, for the IPv6-aware paths: the
// addresses of names, and the names of IPv6 addresses. It lives beside the IPv4 store
// (host_cache.cpp) under the same lock and rules, so that the older calls keep their
// answers byte for byte.
#include <cstring>
#include <initializer_list>

#include "addressing/address_lookup.h"
#include "addressing/host_cache.h"
#include "addressing/host_cache_lock.h"
#include "addressing/host_cache_store.h"
#include "frame/library.h"
#include "frame/portability.h"
#include "frame/text.h"
#include "sockets/inet6_text.h"

namespace nvx {
namespace {

constinit HostCacheStore g_addresses;
// An IPv6 address's text, '%' and a scope number of up to ten digits.
constexpr size_t kAddressKeySize = kNetAddressTextSize + 12;

// Asks the name service (lock not held) and builds the entry for the answer, a
// failure included; null when memory ran out.
HostCacheEntry* LookUp(const char* name, int64_t created) {
    os::NameAddresses answer;
    if (AskNameAddresses(name, &answer) == 0) {
        const char* resolved = answer.canonical[0] ? answer.canonical : name;
        uint32_t first_ipv4 = 0;
        for (int i = 0; i < answer.count && first_ipv4 == 0; ++i) {
            if (answer.addrs[i].is_ipv4()) first_ipv4 = answer.addrs[i].ipv4_net();
        }
        HostCacheEntry* e = NewHostCacheEntry(name, resolved, first_ipv4, created, false);
        if (e && !SetEntryAddresses(e, answer.addrs, answer.count)) {
            DeleteHostCacheEntry(e);
            return nullptr;
        }
        return e;
    }
    return NewHostCacheEntry(name, nullptr, 0, created, true);
}

bool Wanted(const NetAddress& a, FamilyOrder order, bool first_pass) {
    switch (order) {
        case FamilyOrder::kIpv4Only:
            return a.is_ipv4();
        case FamilyOrder::kIpv6Only:
            return a.is_ipv6();
        case FamilyOrder::kIpv4First:
            return first_pass ? a.is_ipv4() : a.is_ipv6();
        case FamilyOrder::kIpv6First:
            return first_pass ? a.is_ipv6() : a.is_ipv4();
    }
    return false;
}

// The addresses the order wants, in its order; -1 when none is left.
int Choose(const NetAddress* addrs, int count, FamilyOrder order, os::NameAddresses* out) {
    out->count = 0;
    for (bool first_pass : {true, false}) {
        for (int i = 0; i < count; ++i) {
            if (Wanted(addrs[i], order, first_pass)) out->Add(addrs[i]);
        }
    }
    return out->count > 0 ? 0 : -1;
}

int Answer(const HostCacheEntry& e, FamilyOrder order, os::NameAddresses* out) {
    if (e.failed) return -1;
    if (e.resolved) BoundedCopy(out->canonical, e.resolved, sizeof out->canonical);
    return Choose(e.addrs, e.addr_count, order, out);
}

// The entry that answers q: the oldest live one accept takes, else the one ask makes
// (the lock let go meanwhile), inserted. reply reads it under the lock; -1 when the
// lock or memory ran out.
template <typename Accept, typename Ask, typename Reply>
int Retrieve(const HostQuery& q, Accept accept, Ask ask, Reply reply) {
    Lock* lock = HostCacheLock();
    if (!lock) return -1;
    int64_t now;
    {
        LockGuard hold(lock);
        now = os::CalendarSeconds();
        g_addresses.Expire(now);
        const HostCacheEntry* e = g_addresses.FindOldest(q);
        if (e && accept(*e)) return reply(*e);
    }
    HostCacheEntry* fresh = ask(now);
    if (!fresh) return -1;
    LockGuard hold(lock);
    if (!g_addresses.Insert(fresh)) {
        DeleteHostCacheEntry(fresh);
        return -1;
    }
    return reply(*fresh);
}

// The text an address's name is filed under: the address with its scope as a number.
// No name asked of this store holds a ':' (such texts are literals or bad, never
// asked), so these never meet the names' own entries.
void AddressKey(const NetAddress& a, char (&key)[kAddressKeySize]) {
    NetAddress bare = a;
    bare.scope_id = 0;
    bare.port_net = 0;
    const size_t n = FormatNetAddress(bare, key, sizeof key);
    if (a.scope_id != 0 && n < sizeof key)
        BoundedFormat(key + n, sizeof key - n, "%%%u", a.scope_id);
}

HostCacheEntry* LookUpName(const NetAddress& a, const char* key, int64_t created) {
    char found[os::kAddressNameSize];
    const bool named = AskAddressName(a, found, sizeof found) == 0 && found[0] != '\0';
    HostCacheEntry* e = NewHostCacheEntry(key, named ? found : nullptr, 0, created, !named);
    if (e) e->address_name = true;
    return e;
}

ResolveStatus StatusOf(int rc) {
    return rc == 0 ? ResolveStatus::kResolved : ResolveStatus::kUnresolved;
}

// Texts answered without the cache: IP literals, good and bad.
bool AnswerWithoutAsking(const char* name, os::NameAddresses* out, ResolveStatus* status) {
    NetAddress literal;
    if (ParseIpLiteral(name, &literal)) {
        out->addrs[0] = literal;
        out->count = 1;
        *status = ResolveStatus::kResolved;
        return true;
    }
    if (LooksLikeIpv6(name)) {
        *status = ResolveStatus::kBadAddress;
        return true;
    }
    return false;
}

}  // namespace

bool IsFamilyOrder(int32_t value) {
    return value >= 0 && value <= static_cast<int32_t>(FamilyOrder::kIpv6First);
}

ResolveStatus ResolveAddresses(const char* name, FamilyOrder order, os::NameAddresses* out) {
    *out = os::NameAddresses{};
    if (!name || name[0] == '\0') return ResolveStatus::kBadAddress;
    if (!IsStarted()) return ResolveStatus::kUnresolved;
    ResolveStatus status = ResolveStatus::kUnresolved;
    if (AnswerWithoutAsking(name, out, &status)) return status;
    HostQuery q;
    q.name = name;
    return StatusOf(Retrieve(
        q, [](const HostCacheEntry&) { return true; },
        [name](int64_t now) { return LookUp(name, now); },
        [order, out](const HostCacheEntry& e) { return Answer(e, order, out); }));
}

bool ResolveAddressName(const NetAddress& a, char* name, size_t size) {
    if (!name || size == 0) return false;
    name[0] = '\0';
    // Before start-up nothing may be asked, so nothing may be cached as failed either.
    if (!IsStarted()) return false;
    if (a.is_ipv4()) return RetrieveHost(a.bytes, nullptr, name, size, nullptr);
    if (!a.is_ipv6()) return false;
    // The mapped address's last four bytes are the IPv4 address.
    if (IsIpv4Mapped(a.bytes)) return RetrieveHost(a.bytes + 12, nullptr, name, size, nullptr);
    char key[kAddressKeySize];
    AddressKey(a, key);
    HostQuery q;
    q.name = key;
    return Retrieve(
               q, [](const HostCacheEntry& e) { return e.address_name; },
               [&a, &key](int64_t now) { return LookUpName(a, key, now); },
               [name, size](const HostCacheEntry& e) {
                   if (e.failed) return -1;
                   BoundedCopy(name, e.resolved, size);
                   return 0;
               }) == 0;
}

void ClearAddressStore() {
    g_addresses.Clear();
}

size_t AddressStoreSize() {
    return g_addresses.size();
}

}  // namespace nvx
