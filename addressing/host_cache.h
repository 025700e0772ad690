// The process-wide host cache behind NVX_HostCacheRetrieval.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/platform.h"

namespace nvx {

// Frees every cached entry and the cache's lock; the next retrieval starts afresh.
// Called by the last NVX_cleanup, which no other call overlaps.
void PurgeHostCache();

// Number of entries held, expired ones included until a retrieval removes them.
size_t HostCacheSize();

// NVX_HostCacheRetrieval past its start-up guard, for the library's own callers: the
// name for an IPv4 address (4 bytes, network order) or the address for a name, from
// the cache or asked and then cached. False when neither is given or for a failed
// (or failed and cached) look-up.
bool RetrieveHost(const void* addr, const char* name, char* name_buf, size_t name_size,
                  uint32_t* addr_out);

// Which addresses of a name the IPv6-aware paths want, in which order (the numbers
// of the public NVX_FAMILY_* choices).
enum class FamilyOrder : int32_t { kIpv4First = 0, kIpv4Only = 1, kIpv6Only = 2, kIpv6First = 3 };
// True for one of the four numbers.
bool IsFamilyOrder(int32_t value);

// What became of a resolution.
enum class ResolveStatus { kResolved, kBadAddress, kUnresolved };

// The addresses of a text of either family through the host cache's second store,
// under the same DNSLookup switch, 600-second life, negative caching and back-off as
// the IPv4 answers ("localhost" included, as NVX_HostCacheRetrieval asks it). An IP
// literal is its own answer, whatever order asks for. kResolved with the wanted
// addresses in *out (ports 0; the resolver's order within a family); kBadAddress for
// a null or empty text and for one that can only be meant as an IPv6 address but is
// none (nothing is asked then); kUnresolved when the library is not started, the
// name has no address of the wanted families, or it cannot be resolved.
ResolveStatus ResolveAddresses(const char* name, FamilyOrder order, os::NameAddresses* out);

// The name of an IPv4 or IPv6 address into name (cut to size - 1), through the host
// cache under the same switch, life, negative caching and back-off as the answers
// above. An IPv6 address is asked with its scope and filed under it: fe80::1%eth0 and
// fe80::1%eth1 are two questions. An IPv4 address, and an IPv4-mapped IPv6 one (a
// dual-stack socket's IPv4 peer), is the IPv4 store's question, NVX_HostCacheRetrieval's
// answer. False (name "") when the address has no name or cannot be asked.
bool ResolveAddressName(const NetAddress& a, char* name, size_t size);

// The second store's part of a purge and of the size; the host cache lock is held.
void ClearAddressStore();
size_t AddressStoreSize();

}  // namespace nvx
