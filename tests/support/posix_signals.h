// Signals that interrupt blocking calls, for tests of their resumption.
#pragma once

#include <pthread.h>
#include <signal.h>

namespace nvx::test {

// Installs a handler that does nothing, without SA_RESTART, so that a blocking call
// the signal interrupts returns EINTR; restores the old handler at scope end.
class InterruptingSignal {
  public:
    explicit InterruptingSignal(int sig);
    InterruptingSignal(const InterruptingSignal&) = delete;
    InterruptingSignal& operator=(const InterruptingSignal&) = delete;
    ~InterruptingSignal();

    // Signals that arrived since the handler was installed (any instance).
    static int Count();

  private:
    int sig_;
    struct sigaction old_ {};
};

// Arms SIGALRM first after first_ms and then every repeat_ms, for at most count
// signals (counted by an InterruptingSignal handler, which disarms the timer after
// the last); disarms at scope end in any case.
class ScopedAlarm {
  public:
    ScopedAlarm(long first_ms, long repeat_ms, int count);
    ScopedAlarm(const ScopedAlarm&) = delete;
    ScopedAlarm& operator=(const ScopedAlarm&) = delete;
    ~ScopedAlarm();
};

// Sends sig to the thread that creates it after delay_ms, from a thread of its own;
// the destructor waits for that thread, so the target outlives the signal.
class DelayedSignal {
  public:
    DelayedSignal(int sig, long delay_ms);
    DelayedSignal(const DelayedSignal&) = delete;
    DelayedSignal& operator=(const DelayedSignal&) = delete;
    ~DelayedSignal();

  private:
    pthread_t sender_{};
    bool started_ = false;
};

}  // namespace nvx::test
