// A property a fuzz target holds the library to. A broken one ends the process with
// abort(), which a fuzzer reports as a crash and a replay as a failed test.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace nvx::fuzz {

[[noreturn]] inline void CheckFailed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
    std::abort();
}

}  // namespace nvx::fuzz

#define NVX_FUZZ_CHECK(cond) \
    ((cond) ? static_cast<void>(0) : ::nvx::fuzz::CheckFailed(#cond, __FILE__, __LINE__))
