#include "addressing/host_cache_lock.h"

#include <atomic>

namespace nvx {
namespace {

std::atomic<Lock*> g_lock{nullptr};

}  // namespace

Lock* HostCacheLock() {
    Lock* lock = g_lock.load(std::memory_order_acquire);
    if (lock) return lock;
    Lock* fresh = nullptr;
    if (CreateLock(&fresh) != 0) return nullptr;
    if (g_lock.compare_exchange_strong(lock, fresh, std::memory_order_acq_rel)) return fresh;
    DestroyLock(fresh);
    return lock;
}

void DestroyHostCacheLock() {
    Lock* lock = g_lock.exchange(nullptr, std::memory_order_acq_rel);
    if (lock) DestroyLock(lock);
}

}  // namespace nvx
