/*
 * Interrupts blocking calls in tests by means of signals sent to the test's own process. One
 * handler serves each InterruptingSignal and counts arrivals in a process-wide atomic; ScopedAlarm
 * sets a second atomic, which the same handler counts down to stop the interval timer. The handler
 * has to be in place before an alarm or a delayed signal fires, because the default action of
 * SIGALRM ends the process.
 */
#include "support/posix_signals.h"

#include <sys/time.h>
#include <time.h>

#include <atomic>

namespace nvx::test {
namespace {

std::atomic<int> g_arrived{0};
std::atomic<int> g_alarms_left{0};

void CountSignal(int sig) {
    g_arrived.fetch_add(1, std::memory_order_relaxed);
    // fetch_sub returns the value before the subtraction: with a count of 3, the third SIGALRM
    // sees 1 and stops the timer.
    if (sig == SIGALRM && g_alarms_left.fetch_sub(1) == 1) {
        struct itimerval off {};
        setitimer(ITIMER_REAL, &off, nullptr);
    }
}

struct timeval Ms(long ms) {
    return timeval{ms / 1000, (ms % 1000) * 1000};
}

}  // namespace

InterruptingSignal::InterruptingSignal(int sig) : sig_(sig) {
    struct sigaction action {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: interrupted calls return EINTR
    sigaction(sig_, &action, &old_);
}

InterruptingSignal::~InterruptingSignal() {
    sigaction(sig_, &old_, nullptr);
}

int InterruptingSignal::Count() {
    return g_arrived.load(std::memory_order_relaxed);
}

ScopedAlarm::ScopedAlarm(long first_ms, long repeat_ms, int count) {
    g_alarms_left.store(count);
    struct itimerval timer {
        Ms(repeat_ms), Ms(first_ms)
    };
    setitimer(ITIMER_REAL, &timer, nullptr);
}

ScopedAlarm::~ScopedAlarm() {
    g_alarms_left.store(0);
    struct itimerval off {};
    setitimer(ITIMER_REAL, &off, nullptr);
}

struct DelayedSignalJob {
    pthread_t target;
    int sig;
    long delay_ms;
};

void* SendLater(void* p) {
    const auto* job = static_cast<DelayedSignalJob*>(p);
    struct timespec delay {
        job->delay_ms / 1000, (job->delay_ms % 1000) * 1000000
    };
    nanosleep(&delay, nullptr);
    pthread_kill(job->target, job->sig);
    delete job;
    return nullptr;
}

DelayedSignal::DelayedSignal(int sig, long delay_ms) {
    auto* job = new DelayedSignalJob{pthread_self(), sig, delay_ms};
    // The sender must not take the signal itself.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, sig);
    // A new thread inherits its creator's mask, so sig is blocked before pthread_create and the
    // old mask comes back only after it.
    pthread_sigmask(SIG_BLOCK, &block, &old);
    started_ = pthread_create(&sender_, nullptr, SendLater, job) == 0;
    if (!started_) delete job;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

DelayedSignal::~DelayedSignal() {
    if (started_) pthread_join(sender_, nullptr);
}

}  // namespace nvx::test
