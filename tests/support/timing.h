// Bounded waiting in tests: a thread whose end the test awaits with a limit, and a
// stopwatch on the steady clock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace nvx::test {

// Runs body on its own thread. FinishedWithin waits at most the limit for it to
// end. The destructor joins, so body must end by itself in bounded time (give its
// blocking calls time-outs of their own).
class TimedThread {
  public:
    explicit TimedThread(std::function<void()> body);
    TimedThread(const TimedThread&) = delete;
    TimedThread& operator=(const TimedThread&) = delete;
    ~TimedThread();

    bool FinishedWithin(std::chrono::milliseconds limit);

  private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread thread_;
};

class Stopwatch {
  public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    long long ElapsedMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start_)
            .count();
    }
    long long ElapsedUs() const {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - start_)
            .count();
    }

  private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace nvx::test
