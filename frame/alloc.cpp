/*
 * Wraps malloc and free, numbering each Allocate request so that one chosen request can be
 * refused.
 */
#include "frame/alloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace nvx {
namespace {
std::atomic<long> g_fail_at{0};
std::atomic<long> g_count{0};
}  // namespace

void* Allocate(size_t size) {
    long n = g_count.fetch_add(1, std::memory_order_relaxed) + 1;
    long fail_at = g_fail_at.load(std::memory_order_relaxed);
    // After FailAllocation(2) the second request alone returns null; it is still counted, and
    // later ones go through to malloc again.
    if (fail_at > 0 && n == fail_at) return nullptr;
    // malloc(0) may return null, which callers would take for lack of memory, so an empty request
    // asks for one byte.
    return std::malloc(size == 0 ? 1 : size);
}

void Release(void* p) {
    std::free(p);
}

char* DuplicateText(const char* text) {
    if (!text) return nullptr;
    size_t len = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(Allocate(len));
    if (copy) std::memcpy(copy, text, len);
    return copy;
}

namespace testing {
void FailAllocation(long n) {
    g_count.store(0, std::memory_order_relaxed);
    g_fail_at.store(n, std::memory_order_relaxed);
}
long AllocationCount() {
    return g_count.load(std::memory_order_relaxed);
}
}  // namespace testing

}  // namespace nvx
