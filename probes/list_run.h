// One run of the list probe, as NVX_ProbeList hands it to the engine.
#pragma once

#include <atomic>
#include <cstdint>

#include "nvx.h"

namespace nvx {

struct ListRun {
    const char* const* texts;
    int32_t count;
    int32_t tries;        // 1 or more
    uint32_t timeout_ms;  // 1 or more
    uint32_t interval_ms;
    int32_t in_flight;           // 0: no limit
    const uint8_t* const* macs;  // null, or count entries
    const char* community;       // valid for the SNMP request
    NVX_ProbeCallback callback;
    void* context;
    const std::atomic<bool>* stop;
    NVX_ProbeResult* results;
};

// Probes the list: the number of targets that answered, or -1 when out of memory
// (nothing sent, no result written; *ran then false) or when no target could be
// probed at all (every result says why).
int RunList(const ListRun& run, bool* ran = nullptr);

}  // namespace nvx
