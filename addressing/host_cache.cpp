// Host name resolution through a cache that keeps every answer, failures included, for
// 600 seconds. The lock guards the store and is let go while the name service is
// asked, so that other threads keep using the cache meanwhile.
#include "addressing/host_cache.h"

#include <cstring>

#include "addressing/host_cache_lock.h"
#include "addressing/host_cache_store.h"
#include "frame/library.h"
#include "frame/platform.h"
#include "frame/portability.h"
#include "frame/socket_numbers.h"
#include "nvx.h"

namespace nvx {
namespace {

constinit HostCacheStore g_store;
HostQuery MakeQuery(const void* addr, const char* name) {
    HostQuery q;
    q.name = name;
    if (addr) {
        q.has_addr = true;
        std::memcpy(&q.addr_net, addr, sizeof q.addr_net);
    }
    return q;
}

// A record is used only when it has what the entry needs; anything else counts as a
// failed look-up rather than being read past its end.
bool UsableRecord(const os::HostView& v) {
    return v.name && v.name[0] != '\0' && v.addrtype == kFamilyIpv4 && v.length == kIpv4Length &&
           v.addr_list && v.addr_list[0];
}

// Asks the name service (lock not held) and builds the entry for the answer; null when
// memory ran out.
HostCacheEntry* LookUp(const HostQuery& q, int64_t created) {
    struct hostent* record = os::ThreadHostRecord();
    struct hostent* found =
        q.has_addr ? NVX_gethostbyaddr(&q.addr_net, kIpv4Length, kFamilyIpv4, record, nullptr)
                   : NVX_gethostbyname(q.name, record, nullptr);
    if (found) {
        const os::HostView v = os::ViewHost(found);
        if (UsableRecord(v)) {
            uint32_t addr_net;
            std::memcpy(&addr_net, v.addr_list[0], sizeof addr_net);
            return NewHostCacheEntry(q.name, v.name, addr_net, created, false);
        }
    }
    return NewHostCacheEntry(q.name, nullptr, q.addr_net, created, true);
}

bool Answer(const HostCacheEntry& e, char* name_buf, size_t name_size, uint32_t* addr_out) {
    if (e.failed) return false;
    if (addr_out) *addr_out = e.addr_net;
    if (name_buf && name_size > 0) BoundedCopy(name_buf, e.resolved, name_size);
    return true;
}

}  // namespace

bool RetrieveHost(const void* addr, const char* name, char* name_buf, size_t name_size,
                  uint32_t* addr_out) {
    if (!addr && !name) return false;
    Lock* lock = HostCacheLock();
    if (!lock) return false;
    const HostQuery q = MakeQuery(addr, name);
    int64_t now;
    {
        LockGuard hold(lock);
        now = os::CalendarSeconds();
        g_store.Expire(now);
        if (const HostCacheEntry* e = g_store.FindOldest(q)) {
            return Answer(*e, name_buf, name_size, addr_out);
        }
    }
    if (!q.has_addr && name[0] == '\0') return false;
    HostCacheEntry* fresh = LookUp(q, now);
    if (!fresh) return false;
    LockGuard hold(lock);
    if (!g_store.Insert(fresh)) {
        DeleteHostCacheEntry(fresh);
        return false;
    }
    return Answer(*fresh, name_buf, name_size, addr_out);
}

void PurgeHostCache() {
    Lock* lock = HostCacheLock();
    if (lock) EnterLock(lock);
    g_store.Clear();
    ClearAddressStore();
    if (!lock) return;
    LeaveLock(lock);
    DestroyHostCacheLock();
}

size_t HostCacheSize() {
    Lock* lock = HostCacheLock();
    if (!lock) return g_store.size() + AddressStoreSize();
    LockGuard hold(lock);
    return g_store.size() + AddressStoreSize();
}

}  // namespace nvx

extern "C" NVX_API int NVX_HostCacheRetrieval(const void* addr, const char* name, char* name_buf,
                                              size_t name_size, uint32_t* addr_out) {
    // Before start-up nothing may be asked, so nothing may be cached as failed either.
    if (!nvx::IsStarted()) return -1;
    return nvx::RetrieveHost(addr, name, name_buf, name_size, addr_out) ? 0 : -1;
}
