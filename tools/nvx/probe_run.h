// Probing a list of devices with the library's extended list probe on a thread of its
// own: one round's results handed back in the order of the list as soon as each one
// and all before it are known, or, for repeated rounds, every row after the rounds
// and at each report period.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "nvx.h"

namespace nvx::tool {

// The list's texts, one after the other, each ended by a NUL: a long list's
// addresses in one block, not in a string (and a heap block) each.
using ProbeTexts = std::vector<char>;

struct ProbeJob {
    const char* address;  // in the list's ProbeTexts, which outlive the run
    const uint8_t* mac;   // 6 bytes for a placeholder address, else null
};

struct ProbeSettings {
    int tries;
    uint32_t timeout_ms;
    uint32_t interval_ms;
    int32_t in_flight;   // devices awaited at once at most; 0: no limit
    int32_t probe_with;  // NVX_PROBE_WITH_*
    int32_t rounds;      // 1 for a single round, N, or -1 until interrupted
    uint32_t period_ms;  // from one round's start to the next's
    uint32_t report_ms;  // repeated rounds: rows every report_ms as well (0: at the end only)
    bool keep_times;     // repeated rounds: every round's answer per device (for -C)
    int32_t family = NVX_FAMILY_IPV4_FIRST;  // which address of a name: NVX_FAMILY_*
};

// What the caller is handed. Every callback runs on the calling thread.
struct ProbeHandlers {
    // One round: each device's result, for index 0, 1, 2 ... in order.
    std::function<void(size_t, const NVX_ProbeResultEx&)> on_result;
    // Repeated rounds: every device's record (counts over the rounds so far) at each
    // report period, and once at the end with final set; times[i] then holds device
    // i's answers in microseconds per round, -1 for none, when keep_times.
    std::function<void(const std::vector<NVX_ProbeResultEx>&,
                       const std::vector<std::vector<int64_t>>& times, bool final)>
        on_report;
    // After the results handed over, at least every 200 ms: devices done this round.
    std::function<void(size_t)> on_tick;
};

struct ProbeRunOutcome {
    bool ran = false;          // the list could run (no memory, no thread: false)
    bool interrupted = false;  // Ctrl-C stopped it
    bool late = false;         // a round took longer than the period
};

// Runs the list (Ctrl-C, InterruptRequested, stops it). With one round, the results
// not known at a stop come as NVX_PROBE_STOPPED, so every row is handed over.
ProbeRunOutcome RunProbes(const std::vector<ProbeJob>& jobs, const ProbeSettings& settings,
                          const ProbeHandlers& handlers);

}  // namespace nvx::tool
