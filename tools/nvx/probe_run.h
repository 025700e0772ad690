// Probing a list of devices with the library's list probe, the results handed back in
// the order of the list as soon as each one and all before it are known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nvx::tool {

struct ProbeJob {
    std::string address;
    const uint8_t* mac;  // 6 bytes for a placeholder address, else null
};

struct ProbeSettings {
    int tries;
    uint32_t timeout_ms;
    uint32_t interval_ms;
    int32_t in_flight;  // devices awaited at once at most; 0: no limit
};

struct ProbeResult {
    bool up = false;
    uint32_t elapsed_ms = 0;
    int32_t probe = 0;  // NVX_PROBE_ICMP ... or NVX_PROBE_NONE
};

// Runs NVX_ProbeList over the jobs on a thread of its own. on_result(index, result)
// runs on the calling thread, for index 0, 1, 2 ... in order; on_tick(done) runs
// there too, after each result and at least every 200 ms while it waits. Ctrl-C
// (InterruptRequested) stops the list; the results not known then are left out.
// false when the list could not run at all.
bool RunProbes(const std::vector<ProbeJob>& jobs, const ProbeSettings& settings,
               const std::function<void(size_t, const ProbeResult&)>& on_result,
               const std::function<void(size_t)>& on_tick);

}  // namespace nvx::tool
