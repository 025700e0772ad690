#include "probe_run.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "nvx.h"
#include "terminal.h"

namespace nvx::tool {
namespace {

struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<NVX_ProbeResult> results;
    std::vector<bool> known;
    size_t finished = 0;
    size_t wanted = 0;  // the next row to print: only its result wakes the printer
    bool over = false;
    int outcome = 0;
};

void Arrived(void* context, int32_t index, const NVX_ProbeResult*) {
    auto* shared = static_cast<Shared*>(context);
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->known[static_cast<size_t>(index)] = true;
    ++shared->finished;
    // Waking the printer for every result would cost a switch of threads each; it
    // wakes for the row it waits for, and by itself every 200 ms for the progress.
    if (static_cast<size_t>(index) == shared->wanted) shared->changed.notify_one();
}

ProbeResult FromLibrary(const NVX_ProbeResult& r) {
    ProbeResult out;
    out.up = r.status == NVX_PROBE_UP;
    out.elapsed_ms = r.elapsed_ms;
    out.probe = r.probe;
    return out;
}

}  // namespace

bool RunProbes(const std::vector<ProbeJob>& jobs, const ProbeSettings& settings,
               const std::function<void(size_t, const ProbeResult&)>& on_result,
               const std::function<void(size_t)>& on_tick) {
    Shared shared;
    shared.results.resize(jobs.size());
    shared.known.assign(jobs.size(), false);
    std::vector<const char*> texts;
    std::vector<const uint8_t*> macs;
    for (const ProbeJob& j : jobs) {
        texts.push_back(j.address.c_str());
        macs.push_back(j.mac);
    }
    NVX_ProbeStopper* stopper = NVX_ProbeStopperNew();
    if (!stopper) return false;
    NVX_ProbeOptions options{};
    options.tries = settings.tries;
    options.timeout_ms = settings.timeout_ms;
    options.interval_ms = settings.interval_ms;
    options.in_flight = settings.in_flight;
    options.macs = macs.data();
    options.callback = Arrived;
    options.context = &shared;
    options.stopper = stopper;
    std::thread runner([&] {
        const int outcome = NVX_ProbeList(texts.data(), static_cast<int32_t>(texts.size()),
                                          &options, shared.results.data());
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.outcome = outcome;
        shared.over = true;
        shared.changed.notify_one();
    });

    size_t reported = 0;
    std::unique_lock<std::mutex> lock(shared.mutex);
    while (!shared.over || reported < jobs.size()) {
        // The list ends by itself (its tries and time-outs), or once stopped. The
        // predicate catches a wake-up given while the rows were printed unlocked.
        shared.changed.wait_for(lock, std::chrono::milliseconds(200), [&] {
            return shared.over || (reported < jobs.size() && shared.known[reported]);
        });
        if (InterruptRequested()) NVX_ProbeStop(stopper);
        const size_t finished = shared.finished;
        std::vector<std::pair<size_t, ProbeResult>> ready;
        while (reported < jobs.size() && shared.known[reported]) {
            ready.emplace_back(reported, FromLibrary(shared.results[reported]));
            ++reported;
        }
        const bool over = shared.over;
        shared.wanted = reported;
        lock.unlock();  // print without holding up the list
        for (const auto& [index, result] : ready) on_result(index, result);
        on_tick(finished);
        lock.lock();
        if (over && (reported == jobs.size() || !shared.known[reported])) break;
    }
    lock.unlock();
    runner.join();
    NVX_ProbeStopperFree(stopper);
    return shared.outcome >= 0 || reported == jobs.size();
}

}  // namespace nvx::tool
