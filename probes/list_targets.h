// Turns the texts of a list into target addresses before anything is sent.
#pragma once

#include <atomic>
#include <cstdint>

#include "probes/list_run.h"
#include "probes/list_target.h"
#include "probes/owned_array.h"

namespace nvx {

// Names resolved at once through the host cache.
constexpr int kListResolvers = 16;

// Fills every target's family and address. Dotted IPv4, IPX and (unless family is
// kFamilyIpv4Alone) IPv6 texts are read at once, an IPv6 address into the target's
// result; names (and bare MAC texts, which NVX_ping also takes for names) go to the
// host cache on up to kListResolvers threads, each asking the name service for one
// name at a time, for the address family (NVX_FAMILY_*) asks for. A target left with Family::kNone
// has its result written (NVX_PROBE_BAD_ADDRESS or NVX_PROBE_UNRESOLVED). Stops handing out names
// once *stop is set; those left get NVX_PROBE_STOPPED.
void PrepareTargets(const char* const* texts, int32_t count, int32_t family,
                    OwnedArray<ListTarget>& targets, RoundResult* results,
                    const std::atomic<bool>* stop);

}  // namespace nvx
