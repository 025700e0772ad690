#include "probe_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "terminal.h"

namespace nvx::tool {
namespace {

using Clock = std::chrono::steady_clock;

struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<NVX_ProbeResultEx> results;
    std::vector<bool> known;
    std::vector<std::vector<int64_t>> times;
    std::vector<NVX_ProbeResultEx> snapshot;  // the records at the last report due
    bool report_due = false;
    size_t finished = 0;
    // The printer waits for the rows from next to wanted (the last of its batch):
    // only the result that completes them wakes it.
    size_t next = 0;
    size_t wanted = 0;
    bool over = false;
    bool late = false;
    int outcome = 0;
    int32_t rounds = 1;
    uint32_t period_ms = 0;
    uint32_t report_ms = 0;
    Clock::time_point round_start;
    Clock::time_point last_report;
};

void Arrived(void* context, int32_t index, const NVX_ProbeResultEx* r) {
    auto* shared = static_cast<Shared*>(context);
    std::lock_guard<std::mutex> lock(shared->mutex);
    const auto i = static_cast<size_t>(index);
    if (!shared->times.empty()) {
        auto& row = shared->times[i];
        if (static_cast<size_t>(r->round) < row.size())
            row[static_cast<size_t>(r->round)] =
                r->status == NVX_PROBE_UP ? static_cast<int64_t>(r->elapsed_us) : -1;
    }
    if (!shared->known[i]) {
        shared->known[i] = true;
        ++shared->finished;
    }
    // Waking the printer for every result would cost a switch of threads each; it
    // wakes for the batch of rows it waits for, and by itself every 200 ms for the
    // progress.
    if (shared->rounds == 1 && (i == shared->next || i == shared->wanted) &&
        shared->known[shared->next] && shared->known[shared->wanted])
        shared->changed.notify_one();
}

// Between rounds the records stand still: a report takes its copy here.
void RoundOver(void* context, int32_t round) {
    auto* shared = static_cast<Shared*>(context);
    std::lock_guard<std::mutex> lock(shared->mutex);
    const Clock::time_point now = Clock::now();
    const auto period = std::chrono::milliseconds(shared->period_ms);
    // Only a round that another follows can make it late.
    const bool last = shared->rounds > 0 && round + 1 >= shared->rounds;
    if (!last && now - shared->round_start > period + std::chrono::milliseconds(1))
        shared->late = true;
    shared->round_start = now - shared->round_start > period ? now : shared->round_start + period;
    shared->finished = 0;
    shared->known.assign(shared->known.size(), false);
    if (shared->report_ms == 0 ||
        now - shared->last_report < std::chrono::milliseconds(shared->report_ms))
        return;
    shared->last_report = now;
    shared->snapshot = shared->results;
    shared->report_due = true;
    shared->changed.notify_one();
}

NVX_ProbeListOptions ListOptions(const ProbeSettings& s, const std::vector<const uint8_t*>& macs,
                                 Shared* shared, NVX_ProbeStopper* stopper) {
    NVX_ProbeListOptions o{};
    o.size = sizeof o;
    o.tries = s.tries;
    o.timeout_ms = s.timeout_ms;
    o.interval_ms = s.interval_ms;
    o.in_flight = s.in_flight;
    o.probe_with = s.probe_with;
    o.family = s.family;
    o.rounds = s.rounds;
    o.period_ms = s.period_ms;
    o.macs = macs.data();
    o.callback = Arrived;
    o.round_callback = RoundOver;
    o.context = shared;
    o.stopper = stopper;
    return o;
}

// One round: rows in order as they come, every row left over once the list ended.
// Rows that come fast are taken in batches that double, up to kBatchMax, so that
// the printer wakes once per batch; a wait that runs to its 200 ms starts again
// from one row, so that slow rows are never held back for long.
void PrintInOrder(Shared& shared, size_t count, const ProbeHandlers& h, NVX_ProbeStopper* stopper) {
    constexpr size_t kBatchMax = 1024;
    size_t reported = 0;
    size_t batch = 1;
    std::unique_lock<std::mutex> lock(shared.mutex);
    for (;;) {
        // The predicate catches a wake-up given while the rows were printed unlocked.
        const bool woken = shared.changed.wait_for(lock, std::chrono::milliseconds(200), [&] {
            return shared.over ||
                   (reported < count && shared.known[shared.next] && shared.known[shared.wanted]);
        });
        if (InterruptRequested()) NVX_ProbeStop(stopper);
        const bool over = shared.over;
        // A known record is written no more in its round: it is read unlocked, in
        // place (a copy of a long list's records would double its memory).
        const size_t first = reported;
        while (reported < count && (over || shared.known[reported])) ++reported;
        const size_t finished = shared.finished;
        batch = woken ? std::min(batch * 2, kBatchMax) : 1;
        if (reported < count) {
            shared.next = reported;
            shared.wanted = std::min(reported + batch, count) - 1;
        }
        lock.unlock();  // print without holding up the list
        for (size_t i = first; i < reported; ++i) h.on_result(i, shared.results[i]);
        h.on_tick(finished);
        lock.lock();
        if (over) return;
    }
}

// Repeated rounds: a report at each period due, the last once the list ended.
void ReportRounds(Shared& shared, const ProbeHandlers& h, NVX_ProbeStopper* stopper) {
    std::unique_lock<std::mutex> lock(shared.mutex);
    for (;;) {
        shared.changed.wait_for(lock, std::chrono::milliseconds(200),
                                [&] { return shared.over || shared.report_due; });
        if (InterruptRequested()) NVX_ProbeStop(stopper);
        const bool over = shared.over;
        // Once the list is over nothing writes the records again: the last report
        // reads them in place (a copy would double a long list's memory).
        std::vector<NVX_ProbeResultEx> rows;
        const bool due = over || shared.report_due;
        if (!over && due) rows.swap(shared.snapshot);
        shared.report_due = false;
        static const std::vector<std::vector<int64_t>> kNoTimes;
        const size_t finished = shared.finished;
        lock.unlock();
        if (due) h.on_report(over ? shared.results : rows, over ? shared.times : kNoTimes, over);
        h.on_tick(finished);
        lock.lock();
        if (over) return;
    }
}

}  // namespace

ProbeRunOutcome RunProbes(const std::vector<ProbeJob>& jobs, const ProbeSettings& settings,
                          const ProbeHandlers& handlers) {
    ProbeRunOutcome outcome;
    Shared shared;
    NVX_ProbeResultEx unknown{};
    unknown.status = -1;  // still there after the call: the list did not run
    shared.results.assign(jobs.size(), unknown);
    shared.known.assign(jobs.size(), false);
    shared.rounds = settings.rounds;
    shared.period_ms = settings.period_ms;
    shared.report_ms = settings.report_ms;
    if (settings.keep_times && settings.rounds > 0)
        shared.times.assign(jobs.size(),
                            std::vector<int64_t>(static_cast<size_t>(settings.rounds), -1));
    std::vector<const char*> texts;
    std::vector<const uint8_t*> macs;
    for (const ProbeJob& j : jobs) {
        texts.push_back(j.address);
        macs.push_back(j.mac);
    }
    NVX_ProbeStopper* stopper = NVX_ProbeStopperNew();
    if (!stopper) return outcome;
    const NVX_ProbeListOptions options = ListOptions(settings, macs, &shared, stopper);
    shared.round_start = shared.last_report = Clock::now();
    std::thread runner([&] {
        const int up = NVX_ProbeListEx(texts.data(), static_cast<int32_t>(texts.size()), &options,
                                       shared.results.data(),
                                       static_cast<uint32_t>(sizeof(NVX_ProbeResultEx)));
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.outcome = up;
        shared.over = true;
        shared.changed.notify_one();
    });
    if (settings.rounds == 1) {
        PrintInOrder(shared, jobs.size(), handlers, stopper);
    } else {
        ReportRounds(shared, handlers, stopper);
    }
    runner.join();
    NVX_ProbeStopperFree(stopper);
    outcome.interrupted = InterruptRequested();
    outcome.late = shared.late;
    // -1 with every result saying why (no target could be probed) still ran.
    outcome.ran = shared.outcome >= 0 || jobs.empty() || shared.results[0].status != -1;
    return outcome;
}

}  // namespace nvx::tool
