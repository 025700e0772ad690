#include "probes/list_lanes.h"

#include "frame/portability.h"

namespace nvx {
namespace {

constexpr int32_t kTargetsPerLane = 512;
constexpr int kLanesMax = 16;

struct Lanes;

struct Lane {
    Lanes* all = nullptr;
    ListRun run{};
    int32_t first = 0;
    int result = -1;
    bool ran = false;
    ThreadHandle thread = nullptr;
};

struct Lanes {
    const ListRun* whole = nullptr;
    Lock* lock = nullptr;
    Lane lane[kLanesMax];
};

void Serialized(void* context, int32_t index) {
    auto* lane = static_cast<Lane*>(context);
    const ListRun& whole = *lane->all->whole;
    LockGuard guard(lane->all->lock);
    whole.report(whole.context, lane->first + index);
}

uint32_t RunLane(void* arg) {
    auto* lane = static_cast<Lane*>(arg);
    lane->result = RunList(lane->run, &lane->ran);
    return 0;
}

// A slice of the whole list: its texts, MACs and results, and a report that offsets
// the index.
void Slice(Lanes* all, int i, int lanes) {
    const ListRun& whole = *all->whole;
    Lane& lane = all->lane[i];
    const int64_t count = whole.count;
    lane.all = all;
    lane.first = static_cast<int32_t>(count * i / lanes);
    const auto end = static_cast<int32_t>(count * (i + 1) / lanes);
    lane.run = whole;
    lane.run.texts = whole.texts + lane.first;
    lane.run.count = end - lane.first;
    lane.run.macs = whole.macs ? whole.macs + lane.first : nullptr;
    lane.run.results = whole.results + lane.first;
    lane.run.report = whole.report ? Serialized : nullptr;
    lane.run.context = &lane;
}

// The answered targets of all lanes; -1 when every lane returned -1, or when a lane
// could not run (no memory), since its slice then holds no results.
int Merge(const Lanes& all, int lanes) {
    int up = 0;
    bool any = false;
    for (int i = 0; i < lanes; ++i) {
        if (!all.lane[i].ran) return -1;
        if (all.lane[i].result < 0) continue;
        any = true;
        up += all.lane[i].result;
    }
    return any ? up : -1;
}

}  // namespace

int ListLaneCount(int32_t count, uint32_t interval_ms, int32_t in_flight, int processors) {
    if (interval_ms != 0 || in_flight != 0) return 1;
    int lanes = static_cast<int>(count / kTargetsPerLane);
    if (lanes > processors) lanes = processors;
    if (lanes > kLanesMax) lanes = kLanesMax;
    return lanes > 1 ? lanes : 1;
}

int RunListInLanes(const ListRun& run, int lanes) {
    if (lanes > kLanesMax) lanes = kLanesMax;
    if (lanes > run.count) lanes = run.count;
    if (lanes <= 1) return RunList(run);
    Lanes all;
    all.whole = &run;
    if (CreateLock(&all.lock) != 0) return RunList(run);
    for (int i = 0; i < lanes; ++i) Slice(&all, i, lanes);
    // The calling thread runs the first lane; a lane whose thread cannot start runs
    // on the calling thread after it.
    for (int i = 1; i < lanes; ++i) nvx::StartThread(&all.lane[i].thread, RunLane, &all.lane[i], 0);
    RunLane(&all.lane[0]);
    for (int i = 1; i < lanes; ++i) {
        Lane& lane = all.lane[i];
        uint32_t code;
        if (lane.thread)
            nvx::JoinThread(&code, lane.thread);
        else
            RunLane(&lane);
    }
    DestroyLock(all.lock);
    return Merge(all, lanes);
}

}  // namespace nvx
