// A long list sent from several threads at once: the list is cut into lanes, each a
// whole run of the list engine on its own slice with its own sockets (so its own echo
// identifier and reply filter). On Linux the kernel does a send's routing and the
// peer's work on the sending processor, so one thread cannot send a long list fast.
#pragma once

#include <cstdint>

#include "probes/list_run.h"

namespace nvx {

// How many lanes a list of count targets takes: 1 for short lists, for paced lists
// (their pace is the whole list's) and for lists with a limit on targets in flight.
int ListLaneCount(int32_t count, uint32_t interval_ms, int32_t in_flight, int processors);

// Runs the list in lanes lanes (1: on the calling thread alone), as RunList does; the
// report is called one call at a time and sees each target's place in the whole list.
int RunListInLanes(const ListRun& run, int lanes);

}  // namespace nvx
