// NVX_ProbeList, NVX_ProbeListEx and the stopper: checks the call, settles the
// options, runs the list.
#include <atomic>
#include <cstddef>

#include "frame/alloc.h"
#include "frame/library.h"
#include "frame/platform.h"
#include "nvx.h"
#include "probes/list_lanes.h"
#include "probes/list_rounds.h"
#include "probes/list_run.h"
#include "probes/owned_array.h"
#include "probes/probe_community.h"
#include "probes/snmp_request.h"

struct NVX_ProbeStopper {
    std::atomic<bool> stop{false};
};

namespace nvx {
namespace {

// The shortest result record a caller may state: up to and including the address.
constexpr uint32_t kResultSizeMin = offsetof(NVX_ProbeResultEx, address) + 64;
// The shortest options record: up to and including in_flight, as NVX_ProbeOptions.
constexpr uint32_t kOptionsSizeMin = offsetof(NVX_ProbeListOptions, probe_with);

NVX_ProbeListOptions Defaults() {
    NVX_ProbeListOptions o{};
    o.size = sizeof o;
    o.tries = 1;
    o.timeout_ms = 1000;
    return o;
}

// The caller's options as far as its size reaches; the rest default.
bool ReadOptions(const NVX_ProbeListOptions* given, NVX_ProbeListOptions* o) {
    *o = Defaults();
    if (!given) return true;
    if (given->size < kOptionsSizeMin) return false;
    const size_t size = given->size < sizeof *o ? given->size : sizeof *o;
    const auto* from = reinterpret_cast<const unsigned char*>(given);
    auto* to = reinterpret_cast<unsigned char*>(o);
    for (size_t i = 0; i < size; ++i) to[i] = from[i];
    o->size = sizeof *o;
    return true;
}

// The options as the engine takes them, or false when they cannot be used.
bool Settle(const NVX_ProbeListOptions& o, char* community, size_t community_size, ListRun* run) {
    if (o.tries < 0 || o.in_flight < 0) return false;
    if (o.probe_with < NVX_PROBE_WITH_AUTO || o.probe_with > NVX_PROBE_WITH_ICMP_THEN_SNMP)
        return false;
    if (o.family < NVX_FAMILY_IPV4_FIRST || o.family > NVX_FAMILY_IPV6_FIRST) return false;
    if (o.rounds < -1) return false;
    run->in_flight = o.in_flight;
    run->tries = o.tries == 0 ? 1 : o.tries;
    run->timeout_us = uint64_t{o.timeout_ms == 0 ? 1000 : o.timeout_ms} * 1000;
    run->interval_us = uint64_t{o.interval_ms} * 1000;
    run->probe_with = o.probe_with;
    if (o.community) {
        uint8_t request[kSnmpRequestMax];
        if (BuildSnmpGetNext(o.community, request) < 0) return false;
        run->community = o.community;
    } else {
        CopyProbeCommunity(community, community_size);
        run->community = community;
    }
    run->macs = o.macs;
    return true;
}

const std::atomic<bool>* StopOf(NVX_ProbeStopper* stopper) {
    static const std::atomic<bool> kNeverStopped{false};
    return stopper ? &stopper->stop : &kNeverStopped;
}

int Lanes(const ListRun& run) {
    return ListLaneCount(run.count, static_cast<uint32_t>(run.interval_us / 1000), run.in_flight,
                         os::ProcessorCount());
}

// NVX_ProbeList's results, as it has always written them: whole milliseconds.
struct PlainList {
    const ListRun* run;
    NVX_ProbeResult* results;
    NVX_ProbeCallback callback;
    void* context;
    bool* reported;  // with a callback: the records it was handed, not to be written again

    NVX_ProbeResult Plain(int32_t i) const {
        const RoundResult& r = run->results[i];
        return NVX_ProbeResult{r.status, r.probe, static_cast<uint32_t>(r.elapsed_us / 1000),
                               r.error};
    }
    // The callback is handed the caller's own record, written first.
    static void Report(void* self, int32_t i) {
        const auto* list = static_cast<const PlainList*>(self);
        list->results[i] = list->Plain(i);
        list->reported[i] = true;
        list->callback(list->context, i, &list->results[i]);
    }
};

}  // namespace
}  // namespace nvx

extern "C" NVX_API int NVX_ProbeList(const char* const* targets, int32_t count,
                                     const NVX_ProbeOptions* options, NVX_ProbeResult* results) {
    using namespace nvx;
    if (!IsStarted() || !targets || !results || count < 0) return -1;
    NVX_ProbeListOptions o = Defaults();
    if (options) {
        o.tries = options->tries;
        o.timeout_ms = options->timeout_ms;
        o.interval_ms = options->interval_ms;
        o.community = options->community;
        o.macs = options->macs;
        o.stopper = options->stopper;
        o.in_flight = options->in_flight;
    }
    ListRun run{};
    char community[kSnmpCommunityMax + 1];
    if (!Settle(o, community, sizeof community, &run)) return -1;
    OwnedArray<RoundResult> round;
    if (!round.Make(static_cast<size_t>(count))) return -1;
    run.stop = StopOf(o.stopper);
    run.texts = targets;
    run.count = count;
    run.results = &round[0];
    OwnedArray<bool> reported;
    PlainList plain{&run, results, options ? options->callback : nullptr,
                    options ? options->context : nullptr, nullptr};
    if (plain.callback) {
        if (!reported.Make(static_cast<size_t>(count))) return -1;
        plain.reported = &reported[0];
        run.report = PlainList::Report;
        run.context = &plain;
    }
    const int up = RunListInLanes(run, Lanes(run));
    // A record the callback was handed may be read by the caller's other threads
    // meanwhile: it already holds its result.
    for (int32_t i = 0; i < count; ++i)
        if (!plain.reported || !plain.reported[i]) results[i] = plain.Plain(i);
    return up;
}

extern "C" NVX_API int NVX_ProbeListEx(const char* const* targets, int32_t count,
                                       const NVX_ProbeListOptions* options,
                                       NVX_ProbeResultEx* results, uint32_t result_size) {
    using namespace nvx;
    if (!IsStarted() || !targets || !results || count < 0) return -1;
    if (result_size < kResultSizeMin) return -1;
    NVX_ProbeListOptions o;
    if (!ReadOptions(options, &o)) return -1;
    RoundsRun rounds{};
    char community[kSnmpCommunityMax + 1];
    if (!Settle(o, community, sizeof community, &rounds.run)) return -1;
    rounds.run.stop = StopOf(o.stopper);
    rounds.run.texts = targets;
    rounds.run.count = count;
    rounds.run.family = o.family;
    rounds.lanes = Lanes(rounds.run);
    rounds.rounds = o.rounds == 0 ? 1 : o.rounds;
    rounds.period_us = uint64_t{o.period_ms} * 1000;
    rounds.records = reinterpret_cast<uint8_t*>(results);
    rounds.record_size = result_size;
    rounds.callback = o.callback;
    rounds.round_callback = o.round_callback;
    rounds.context = o.context;
    return RunRounds(rounds);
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
