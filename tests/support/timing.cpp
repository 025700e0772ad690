/*
 * Runs a function on a thread and records its end in a flag under a mutex, so that a wait begun
 * after the end succeeds at once.
 */
#include "support/timing.h"

#include <utility>

namespace nvx::test {

TimedThread::TimedThread(std::function<void()> body) {
    thread_ = std::thread([this, body = std::move(body)] {
        body();
        std::lock_guard<std::mutex> hold(mutex_);
        done_ = true;
        done_cv_.notify_all();
    });
}

TimedThread::~TimedThread() {
    if (thread_.joinable()) thread_.join();
}

bool TimedThread::FinishedWithin(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(mutex_);
    return done_cv_.wait_for(hold, limit, [this] { return done_; });
}

}  // namespace nvx::test
