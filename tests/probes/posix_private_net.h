// Runs part of a probe test in a child process inside a network namespace of its
// own (loopback up, echo answering as asked), so that fixed ports, echo settings and
// the ICMP the test watches belong to that test alone. Root only.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "posix_icmp_lab.h"
#include "support/posix_netns.h"
#include "support/posix_process.h"

namespace nvx::test {

inline void InPrivateNetwork(bool answer_echo, const std::function<void()>& body,
                             int timeout_ms = 30000) {
    if (!IsRoot()) GTEST_SKIP() << "needs root: raw sockets and a network namespace of its own";
    const ChildResult r = RunInNewNetns(
        [&] {
            const std::string why = SetUpPrivateLoopback(answer_echo);
            if (!why.empty()) {
                ADD_FAILURE() << why;
                return;
            }
            body();
        },
        timeout_ms);
    if (r.outcome == ChildOutcome::kSkipped) GTEST_SKIP() << r.detail;
    EXPECT_EQ(r.outcome, ChildOutcome::kPassed) << r.detail;
}

}  // namespace nvx::test
