// nvx serve's probing: a thread of its own that probes the whole list once a period,
// rounds starting on a grid of periods (a round that overruns makes the periods it
// ran into missed, and the next starts at the next period), and publishes each
// finished round as a snapshot. A new list handed over by Replace is taken at the
// start of the next round, so that a reload leaves no gap in probing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "nvx.h"
#include "serve_round.h"
#include "serve_state.h"

namespace nvx::tool {

class ServeLoop {
  public:
    ServeLoop(ServeTargets targets, const RoundSettings& settings, uint32_t period_ms);
    ~ServeLoop();  // stops and joins the thread
    ServeLoop(const ServeLoop&) = delete;
    ServeLoop& operator=(const ServeLoop&) = delete;

    // Starts the thread; false when the library gave no stopper (out of memory).
    bool Start();
    // Ends a running round promptly and the thread after it.
    void Stop();

    // The list for the rounds from the next on; counts a successful reload.
    void Replace(ServeTargets targets);
    // Counts a reload that failed (the list stays).
    void CountFailedReload();
    // The last finished round (before the first: every target not yet probed).
    std::shared_ptr<const Snapshot> Latest() const;

  private:
    void Run();
    void TakeReplacement();
    void Publish();
    // Waits until the time or a stop; false on a stop.
    bool WaitUntil(std::chrono::steady_clock::time_point when);

    RoundSettings settings_;
    std::chrono::milliseconds period_;
    uint32_t period_ms_;
    NVX_ProbeStopper* stopper_ = nullptr;
    std::thread thread_;

    mutable std::mutex mutex_;  // guards what follows
    std::condition_variable wake_;
    bool stopping_ = false;
    std::optional<ServeTargets> replacement_;
    uint64_t failed_reloads_ = 0;
    std::shared_ptr<const Snapshot> latest_;

    ServeState state_;                                   // the thread's own
    std::chrono::steady_clock::time_point last_note_{};  // of a missed period
};

}  // namespace nvx::tool
