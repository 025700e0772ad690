#include "probe_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "nvx.h"

namespace nvx::tool {
namespace {

struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ProbeResult> results;
    std::vector<bool> done;
    size_t finished = 0;
    std::atomic<size_t> next{0};
};

void Work(const std::vector<ProbeJob>& jobs, const ProbeSettings& settings, Shared* shared) {
    for (size_t i = shared->next++; i < jobs.size(); i = shared->next++) {
        ProbeResult result;
        result.up = NVX_ping(jobs[i].address.c_str(), jobs[i].mac, settings.tries,
                             settings.timeout_ms, &result.elapsed_ms) == 0;
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->results[i] = result;
        shared->done[i] = true;
        ++shared->finished;
        shared->changed.notify_one();
    }
}

}  // namespace

void RunProbes(const std::vector<ProbeJob>& jobs, const ProbeSettings& settings,
               const std::function<void(size_t, const ProbeResult&)>& on_result,
               const std::function<void(size_t)>& on_tick) {
    Shared shared;
    shared.results.resize(jobs.size());
    shared.done.assign(jobs.size(), false);
    std::vector<std::thread> workers;
    const size_t count = std::clamp<size_t>(settings.workers, 1, std::max<size_t>(jobs.size(), 1));
    try {
        for (size_t w = 0; w < count; ++w)
            workers.emplace_back(Work, std::cref(jobs), settings, &shared);
    } catch (const std::system_error&) {
        // The system gave fewer threads than asked for: those that started do the work.
    }
    if (workers.empty()) Work(jobs, settings, &shared);

    size_t reported = 0;
    std::unique_lock<std::mutex> lock(shared.mutex);
    while (reported < jobs.size()) {
        // Every probe ends by itself (tries times the time-out), so this loop does too.
        shared.changed.wait_for(lock, std::chrono::milliseconds(200));
        const size_t finished = shared.finished;
        std::vector<std::pair<size_t, ProbeResult>> ready;
        while (reported < jobs.size() && shared.done[reported]) {
            ready.emplace_back(reported, shared.results[reported]);
            ++reported;
        }
        lock.unlock();  // print without holding up the workers
        for (const auto& [index, result] : ready) on_result(index, result);
        on_tick(finished);
        lock.lock();
    }
    lock.unlock();
    for (std::thread& t : workers) t.join();
}

}  // namespace nvx::tool
