/*
 * Replays one call with a different allocation failing each time. The unfailing first round sets
 * how many replays follow, and a descriptor check spans every round. A replay that makes fewer
 * than i allocations is reported, because its planned failure never took place.
 */
#include <gtest/gtest.h>

#include "allocation_attempts.h"
#include "frame/alloc.h"
#include "support/posix_descriptor_check.h"

namespace nvx::hardening {

long CountingAllocations(long fail_at, const std::function<void()>& call) {
    nvx::testing::FailAllocation(fail_at);
    call();
    // The count is read before the switch is reset, so it covers this call alone.
    const long made = nvx::testing::AllocationCount();
    nvx::testing::FailAllocation(0);
    return made;
}

long FailEachAllocation(const std::string& what, const Attempt& attempt, long at_least) {
    long n = 0;
    {
        test::NoDescriptorLeak check(what + ", no allocation failing");
        n = attempt(0);
    }
    EXPECT_GE(n, at_least) << what << ": fewer allocations than expected";
    for (long i = 1; i <= n; ++i) {
        SCOPED_TRACE(what + ": allocation " + std::to_string(i) + " of " + std::to_string(n));
        test::NoDescriptorLeak check(what + ", allocation " + std::to_string(i) + " failing");
        const long made = attempt(i);
        EXPECT_GE(made, i) << "the failing allocation was never made";
    }
    return n;
}

}  // namespace nvx::hardening
