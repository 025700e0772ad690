#include "serve_loop.h"

#include "command.h"
#include "prometheus_text.h"

namespace nvx::tool {
namespace {

double UnixSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

ServeLoop::ServeLoop(ServeTargets targets, const RoundSettings& settings, uint32_t period_ms)
    : settings_(settings), period_(period_ms), period_ms_(period_ms), state_(std::move(targets)) {
    state_.run().started_unix_seconds = UnixSeconds();
    latest_ = state_.MakeSnapshot(period_ms_);
}

ServeLoop::~ServeLoop() {
    Stop();
    if (stopper_) NVX_ProbeStopperFree(stopper_);
}

bool ServeLoop::Start() {
    stopper_ = NVX_ProbeStopperNew();
    if (!stopper_) return false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void ServeLoop::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (stopper_) NVX_ProbeStop(stopper_);
    if (thread_.joinable()) thread_.join();
}

void ServeLoop::Replace(ServeTargets targets) {
    std::lock_guard<std::mutex> lock(mutex_);
    replacement_ = std::move(targets);
}

void ServeLoop::CountFailedReload() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++failed_reloads_;
}

std::shared_ptr<const Snapshot> ServeLoop::Latest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return latest_;
}

void ServeLoop::TakeReplacement() {
    std::optional<ServeTargets> targets;
    uint64_t failed = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        targets.swap(replacement_);
        std::swap(failed, failed_reloads_);
    }
    for (; failed > 0; --failed) state_.CountReload(false);
    if (!targets) return;
    state_.Replace(std::move(*targets));
    state_.CountReload(true);
}

void ServeLoop::Publish() {
    auto snapshot = state_.MakeSnapshot(period_ms_);
    std::lock_guard<std::mutex> lock(mutex_);
    latest_ = std::move(snapshot);
}

bool ServeLoop::WaitUntil(std::chrono::steady_clock::time_point when) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !wake_.wait_until(lock, when, [this] { return stopping_; });
}

void ServeLoop::Run() {
    using clock = std::chrono::steady_clock;
    RoundRunner runner(settings_, stopper_);
    std::vector<RoundResult> results;
    clock::time_point start = clock::now();
    for (;;) {
        TakeReplacement();
        // A round stopped, or one the library could not run, counts for nothing.
        const bool ran = runner.Run(state_.targets(), &results);
        const auto took = clock::now() - start;
        const uint64_t missed = PeriodsMissed(took, period_);
        if (ran) {
            for (size_t i = 0; i < results.size(); ++i) state_.Record(i, results[i]);
            state_.EndRound(std::chrono::duration<double>(took).count(), missed, UnixSeconds());
            Publish();
        }
        // Said on stderr (the journal) too, at most once a minute.
        if (missed > 0 && clock::now() - last_note_ >= std::chrono::minutes(1)) {
            last_note_ = clock::now();
            Note("serve",
                 "a round took " + PromNumber(std::chrono::duration<double>(took).count()) +
                     " s, longer than the period (periods missed: " + std::to_string(missed) +
                     "; a shorter --interval or a longer --period)");
        }
        start += period_ * static_cast<int64_t>(missed + 1);
        if (!WaitUntil(start)) return;
    }
}

}  // namespace nvx::tool
