// Threads on pthreads. The exit code that the routine returns is kept for the join.
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include "frame/alloc.h"
#include "frame/platform.h"

namespace nvx::os {

struct Thread {
    pthread_t id{};
    ThreadRoutine routine = nullptr;
    void* arg = nullptr;
    uint32_t exit_code = 0;
};

namespace {

void* RunRoutine(void* p) {
    auto* t = static_cast<Thread*>(p);
    t->exit_code = t->routine(t->arg);
    return nullptr;
}

// The library's threads take no asynchronous signals: those belong to the
// application's own threads and handlers. Signals raised by a fault stay open.
void BlockAsynchronousSignals(sigset_t* previous) {
    sigset_t all;
    sigfillset(&all);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) {
        sigdelset(&all, sig);
    }
    pthread_sigmask(SIG_SETMASK, &all, previous);
}

}  // namespace

int StartThread(Thread** out, ThreadRoutine routine, void* arg) {
    if (!out) return -1;
    *out = nullptr;
    if (!routine) return -1;
    Thread* t = New<Thread>();
    if (!t) return -1;
    t->routine = routine;
    t->arg = arg;
    sigset_t previous;
    BlockAsynchronousSignals(&previous);
    const int rc = pthread_create(&t->id, nullptr, RunRoutine, t);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (rc != 0) {
        Delete(t);
        return -1;
    }
    *out = t;
    return 0;
}

int JoinThread(uint32_t* exit_code, Thread* t) {
    if (!t) return -1;
    if (pthread_join(t->id, nullptr) != 0) return -1;
    if (exit_code) *exit_code = t->exit_code;
    Delete(t);
    return 0;
}

int ProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int n = CPU_COUNT(&set);
    return n > 0 ? n : 1;
}

}  // namespace nvx::os
