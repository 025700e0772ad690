/*
 * Answers questions about the host: Wine is never reported, and an unreadable sysctl leaves echo
 * counted as answered.
 */
#include "support/host.h"

#include <fstream>

namespace nvx::test {

bool RunningUnderWine() {
    return false;
}

bool LoopbackAnswersEcho() {
    std::ifstream sysctl("/proc/sys/net/ipv4/icmp_echo_ignore_all");
    int ignore = 0;
    sysctl >> ignore;
    return ignore == 0;
}

}  // namespace nvx::test
