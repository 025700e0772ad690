// Runs part of a probe test in a child process inside a network namespace of its
// own (loopback up, echo answering as asked), so that fixed ports, echo settings and
// the ICMP the test watches belong to that test alone. Root only.
#pragma once

#include <grp.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "posix_icmp_lab.h"
#include "support/posix_netns.h"
#include "support/posix_process.h"

namespace nvx::test {

inline constexpr uid_t kNobody = 65534;

// Drops root for good: the user and group nobody, no supplementary groups.
inline bool BecomeNobody() {
    return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 &&
           setuid(0) != 0;
}

// Sets the groups that may open ICMP datagram sockets (both families), in the caller's
// own network namespace: "0 2147483647" lets everyone, "1 0" no one.
inline bool SetPingGroups(const char* range) {
    std::ofstream f("/proc/sys/net/ipv4/ping_group_range");
    f << range << "\n";
    f.flush();
    return static_cast<bool>(f);
}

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
