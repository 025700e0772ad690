// NVX_ProbeList and its stopper: checks the call, settles the options, runs the list.
#include <atomic>

#include "frame/alloc.h"
#include "frame/library.h"
#include "frame/platform.h"
#include "nvx.h"
#include "probes/list_lanes.h"
#include "probes/list_run.h"
#include "probes/probe_community.h"
#include "probes/snmp_request.h"

struct NVX_ProbeStopper {
    std::atomic<bool> stop{false};
};

namespace nvx {
namespace {

constexpr NVX_ProbeOptions kDefaults = {1, 1000, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0};

// The options as the engine takes them, or false when they cannot be used.
bool Settle(const NVX_ProbeOptions& o, char* community, size_t community_size, ListRun* run) {
    if (o.tries < 0 || o.in_flight < 0) return false;
    run->in_flight = o.in_flight;
    run->tries = o.tries == 0 ? 1 : o.tries;
    run->timeout_ms = o.timeout_ms == 0 ? 1000 : o.timeout_ms;
    run->interval_ms = o.interval_ms;
    if (o.community) {
        uint8_t request[kSnmpRequestMax];
        if (BuildSnmpGetNext(o.community, request) < 0) return false;
        run->community = o.community;
    } else {
        CopyProbeCommunity(community, community_size);
        run->community = community;
    }
    run->macs = o.macs;
    run->callback = o.callback;
    run->context = o.context;
    return true;
}

}  // namespace
}  // namespace nvx

extern "C" NVX_API int NVX_ProbeList(const char* const* targets, int32_t count,
                                     const NVX_ProbeOptions* options, NVX_ProbeResult* results) {
    using namespace nvx;
    if (!IsStarted() || !targets || !results || count < 0) return -1;
    ListRun run{};
    char community[kSnmpCommunityMax + 1];
    if (!Settle(options ? *options : kDefaults, community, sizeof community, &run)) return -1;
    static const std::atomic<bool> kNeverStopped{false};
    NVX_ProbeStopper* stopper = options ? options->stopper : nullptr;
    run.stop = stopper ? &stopper->stop : &kNeverStopped;
    run.texts = targets;
    run.count = count;
    run.results = results;
    return RunListInLanes(
        run, ListLaneCount(count, run.interval_ms, run.in_flight, os::ProcessorCount()));
}

extern "C" NVX_API NVX_ProbeStopper* NVX_ProbeStopperNew(void) {
    return nvx::New<NVX_ProbeStopper>();
}

extern "C" NVX_API void NVX_ProbeStop(NVX_ProbeStopper* stopper) {
    if (stopper) stopper->stop.store(true);
}

extern "C" NVX_API void NVX_ProbeStopperFree(NVX_ProbeStopper* stopper) {
    nvx::Delete(stopper);
}
