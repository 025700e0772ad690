// A lock that needs no creation, for short sections over small library-wide state
// that may be touched before start-up. A waiter that keeps finding it held gives up
// its time slice, so that a holder that was preempted can finish.
#pragma once

#include <atomic>
#include <thread>

namespace nvx {

class SpinLock {
  public:
    void lock() {
        for (int spins = 0; flag_.test_and_set(std::memory_order_acquire); ++spins) {
            if (spins >= kSpinsBeforeYield) std::this_thread::yield();
        }
    }
    void unlock() { flag_.clear(std::memory_order_release); }

  private:
    static constexpr int kSpinsBeforeYield = 64;
    std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

class SpinGuard {
  public:
    explicit SpinGuard(SpinLock& l) : l_(l) { l_.lock(); }
    ~SpinGuard() { l_.unlock(); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;

  private:
    SpinLock& l_;
};

}  // namespace nvx
