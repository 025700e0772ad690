// Rounds of the list probe: the list probed again a period apart, with each target's
// counts and answer times over the rounds kept in constant memory.
#pragma once

#include <cstdint>

#include "nvx.h"
#include "probes/list_run.h"

namespace nvx {

struct RoundsRun {
    ListRun run;         // one round's list; its results and report are the rounds' own
    int lanes;           // as ListLaneCount gives
    int32_t rounds;      // 1 or more, or -1: until stopped
    uint64_t period_us;  // from one round's start to the next's
    uint8_t* records;    // count records of record_size bytes
    uint32_t record_size;
    NVX_ProbeCallbackEx callback;  // may be null
    NVX_ProbeRoundCallback round_callback;
    void* context;
};

// Runs the rounds: the targets that answered in the last round, or -1 when a round
// could not run (no memory, or no target could be probed at all, which ends them).
int RunRounds(const RoundsRun& rounds);

}  // namespace nvx
