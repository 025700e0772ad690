// Runs a call once to count the allocations it makes, then once more for each of them
// with that one allocation failing, so that every clean-up path of the call runs.
// Each attempt is a whole round (set-up, the call, the checks, clean-up) and must
// leave as many descriptors open as it found; under AddressSanitizer the leak checker
// sees any memory a failure path forgot.
#pragma once

#include <functional>
#include <string>

namespace nvx::hardening {

// One round with allocation fail_at of the call failing (0: none fails). Returns the
// allocations the call made: nvx::testing::AllocationCount() taken right after it.
using Attempt = std::function<long(long fail_at)>;

// Counts with attempt(0), then runs attempt(1) ... attempt(n). Returns n; fails the
// test when the call made fewer than at_least allocations.
long FailEachAllocation(const std::string& what, const Attempt& attempt, long at_least = 1);

// Makes allocation fail_at from now fail (0: none), runs call, and returns the
// allocations it made; the switch is off again afterwards.
long CountingAllocations(long fail_at, const std::function<void()>& call);

}  // namespace nvx::hardening
