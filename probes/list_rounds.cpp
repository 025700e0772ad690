#include "probes/list_rounds.h"

#include <cmath>
#include <cstring>

#include "frame/alloc.h"
#include "frame/portability.h"
#include "probes/list_lanes.h"
#include "probes/owned_array.h"
#include "probes/result_address.h"

namespace nvx {
namespace {

// The wait between rounds is cut into slices of this, so that a stop is seen.
constexpr int64_t kStopCheckMs = 20;

// A target's answers over the rounds: Welford's running mean and sum of squares,
// so that any number of rounds takes the same room.
struct TargetStats {
    uint32_t sent = 0;
    uint32_t received = 0;
    uint64_t min_us = 0;
    uint64_t max_us = 0;
    double mean_us = 0;
    double m2 = 0;

    // The counts of one round alone; a stopped result's sends were never judged, so
    // they count for nothing.
    static TargetStats Of(const RoundResult& r) {
        TargetStats s;
        if (r.status != NVX_PROBE_STOPPED) s.Add(r);
        return s;
    }
    void Add(const RoundResult& r) {
        sent += r.sent;
        if (r.status != NVX_PROBE_UP) return;
        ++received;
        const auto x = static_cast<double>(r.elapsed_us);
        if (received == 1 || r.elapsed_us < min_us) min_us = r.elapsed_us;
        if (r.elapsed_us > max_us) max_us = r.elapsed_us;
        const double delta = x - mean_us;
        mean_us += delta / received;
        m2 += delta * (x - mean_us);
    }
    double stddev_us() const { return received > 0 ? std::sqrt(m2 / received) : 0; }
};

class Rounds {
  public:
    explicit Rounds(const RoundsRun& r) : r_(r), run_(r.run) {}
    int Run();

  private:
    static void OnResult(void* self, int32_t index) {
        static_cast<Rounds*>(self)->Take(index, true);
    }
    bool Stopped() const { return run_.stop->load(std::memory_order_relaxed); }
    bool WaitUntil(uint64_t at_us) const;
    void Take(int32_t i, bool report);
    void Publish(int32_t i, NVX_ProbeResultEx* out) const;

    const RoundsRun& r_;
    ListRun run_;
    OwnedArray<RoundResult> results_;
    OwnedArray<TargetStats> stats_;
    OwnedArray<uint8_t> taken_;  // whether a target's result of this round is counted
    int32_t round_ = 0;
    bool single_ = false;  // one round: its counts come from its results alone
};

bool Rounds::WaitUntil(uint64_t at_us) const {
    for (;;) {
        if (Stopped()) return false;
        const uint64_t now = GetMonotonicUs();
        if (now >= at_us) return true;
        const uint64_t left_ms = (at_us - now + 999) / 1000;
        SleepMs(static_cast<int32_t>(left_ms < kStopCheckMs ? left_ms : kStopCheckMs));
    }
}

void Rounds::Publish(int32_t i, NVX_ProbeResultEx* e) const {
    const RoundResult& r = results_[i];
    const TargetStats s = single_ ? TargetStats::Of(r) : stats_[i];
    *e = NVX_ProbeResultEx{};
    e->status = r.status;
    e->probe = r.probe;
    e->error = r.error;
    e->address_kind = AddressKindOf(r);
    e->elapsed_us = r.status == NVX_PROBE_UP ? r.elapsed_us : 0;
    AddressTextOf(r, e->address, sizeof e->address);
    e->round = round_;
    e->sent = s.sent;
    e->received = s.received;
    e->min_us = s.min_us;
    e->max_us = s.max_us;
    e->mean_us = s.mean_us;
    e->stddev_us = s.stddev_us();
    const size_t size = r_.record_size < sizeof *e ? r_.record_size : sizeof *e;
    std::memcpy(r_.records + static_cast<size_t>(i) * r_.record_size, e, size);
}

// Counts the target's result of the round once and writes its record; a stopped
// result's sends were never judged, so they count for nothing.
void Rounds::Take(int32_t i, bool report) {
    if (taken_[i]) return;
    taken_[i] = 1;
    if (results_[i].status != NVX_PROBE_STOPPED && !single_) stats_[i].Add(results_[i]);
    NVX_ProbeResultEx e;
    Publish(i, &e);
    if (report && r_.callback) r_.callback(r_.context, i, &e);
}

int Rounds::Run() {
    const auto count = static_cast<size_t>(run_.count);
    single_ = r_.rounds == 1;
    if (count > 0 &&
        (!results_.Make(count) || (!single_ && !stats_.Make(count)) || !taken_.Make(count)))
        return -1;
    run_.results = count > 0 ? &results_[0] : nullptr;
    run_.report = OnResult;
    run_.context = this;
    int up = -1;
    uint64_t start = GetMonotonicUs();
    for (round_ = 0; r_.rounds < 0 || round_ < r_.rounds; ++round_) {
        if (round_ > 0 && !WaitUntil(start + r_.period_us)) break;
        start = GetMonotonicUs();
        for (size_t i = 0; i < count; ++i) taken_[i] = 0;
        up = RunListInLanes(run_, r_.lanes);
        // Results written without a report (stopped, or never reported) are counted
        // and written here.
        for (int32_t i = 0; i < run_.count; ++i) Take(i, false);
        if (up < 0 || Stopped()) break;
        if (r_.round_callback) r_.round_callback(r_.context, round_);
    }
    return up;
}

}  // namespace

int RunRounds(const RoundsRun& rounds) {
    Rounds* r = New<Rounds>(rounds);
    if (!r) return -1;
    const int up = r->Run();
    Delete(r);
    return up;
}

}  // namespace nvx
