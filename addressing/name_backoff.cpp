#include "addressing/name_backoff.h"

#include <atomic>
#include <cstdint>

#include "frame/portability.h"

namespace nvx {
namespace {

constexpr uint32_t kBackoffMs = 60000;

// Outlive clean-up on purpose: a service that failed before a restart still counts.
std::atomic<int32_t> g_failures{0};
std::atomic<uint32_t> g_last_failure_tick{0};

// 0 and the service's four answers (host not found, try again, no recovery, no data).
bool IsNameServiceAnswer(int code) {
    return code == 0 || (code >= 11001 && code <= 11004);
}

// One step down, never below 0, when several threads release at once.
void StepDown() {
    int32_t n = g_failures.load();
    while (n > 0 && !g_failures.compare_exchange_weak(n, n - 1)) {
    }
}

// One step up, saturating, so that the count can never wrap to a negative value.
void StepUp() {
    int32_t n = g_failures.load();
    while (n < INT32_MAX && !g_failures.compare_exchange_weak(n, n + 1)) {
    }
}

// At least one, never adding to a count that another failure has raised already.
void RaiseToOne() {
    int32_t n = g_failures.load();
    while (n < 1 && !g_failures.compare_exchange_weak(n, 1)) {
    }
}

}  // namespace

bool NameServiceSilenced() {
    if (g_failures.load() > 0 && GetTickMs() - g_last_failure_tick.load() >= kBackoffMs) {
        StepDown();
    }
    return g_failures.load() >= 1;
}

void RecordNameServiceResult(bool found, int error_code, bool during_backoff) {
    if (!found && !IsNameServiceAnswer(error_code)) {
        g_last_failure_tick.store(GetTickMs());
        // Sixteen threads that asked at once and all met the outage must not stretch
        // the pause sixteen-fold (each step down refuses one more question, and every
        // refused name is cached as failed for ten minutes).
        if (during_backoff) {
            StepUp();
        } else {
            RaiseToOne();
        }
    } else {
        g_failures.store(0);
        g_last_failure_tick.store(0);
    }
}

}  // namespace nvx
