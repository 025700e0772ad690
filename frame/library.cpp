/*
 * Keeps the start count, the library lock and four flags in separate atomics that other code
 * reaches only through these functions. A setter of two flags stores them one after the other, so
 * a concurrent reader may see one new and one old.
 */
#include "frame/library.h"

#include <atomic>

namespace nvx {
namespace {

std::atomic<int32_t> g_count{0};
std::atomic<Lock*> g_library_lock{nullptr};
std::atomic<int> g_dns_lookup{1};
std::atomic<int> g_arp_route_execution{1};
std::atomic<int> g_ip_supported{0};
std::atomic<int> g_ipx_supported{0};

}  // namespace

bool IsStarted() {
    // Acquire pairs with the store in SetStartCount: a thread that sees the new count also sees
    // what was written before it.
    return g_count.load(std::memory_order_acquire) > 0;
}
Lock* LibraryLock() {
    return g_library_lock.load(std::memory_order_acquire);
}
bool DnsLookupEnabled() {
    return g_dns_lookup.load() != 0;
}
bool ArpRouteExecutionEnabled() {
    return g_arp_route_execution.load() != 0;
}
int IpSupported() {
    return g_ip_supported.load();
}
int IpxSupported() {
    return g_ipx_supported.load();
}

int32_t StartCount() {
    return g_count.load();
}
void SetStartCount(int32_t count) {
    g_count = count;
}
void SetLibraryLock(Lock* lock) {
    g_library_lock = lock;
}
Lock* TakeLibraryLock() {
    // Reading and clearing are one step, so a second call gets null and not a lock that is already
    // being destroyed.
    return g_library_lock.exchange(nullptr);
}
void SetSwitches(bool dns_lookup, bool arp_route_execution) {
    g_dns_lookup = dns_lookup ? 1 : 0;
    g_arp_route_execution = arp_route_execution ? 1 : 0;
}
void SetSupportFlags(int ip, int ipx) {
    g_ip_supported = ip;
    g_ipx_supported = ipx;
}

}  // namespace nvx
