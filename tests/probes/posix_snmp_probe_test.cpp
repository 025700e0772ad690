// The SNMP get-next probe against the system's snmpd on 127.0.0.1:161 inside a
// network namespace of the test's own; and the dispatcher's fallback to it for a
// caller that may not open raw sockets.
#include <grp.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nvx.h"
#include "posix_private_net.h"
#include "posix_snmp_lab.h"
#include "support/posix_process.h"
#include "support/started_library.h"

namespace {

using nvx::test::Arrival;
using nvx::test::InPrivateNetwork;
using nvx::test::ScriptedAgent;

constexpr uint32_t kUntouched = 0xDEADBEEF;
constexpr uint16_t kNobody = 65534;

int SnmpPing(const char* community, int tries, uint32_t timeout_ms, uint32_t* elapsed) {
    return nvx::test::SnmpPingOnce("127.0.0.1", community, tries, timeout_ms, elapsed);
}

class SnmpProbeTest : public nvx::test::StartedLibraryTest {};

TEST_F(SnmpProbeTest, TheSystemsAgentAnswersItsCommunityOnly) {
    if (access(nvx::test::kSnmpdProgram, X_OK) != 0) {
        GTEST_SKIP()
            << "snmpd is not installed (Debian package snmpd; scripts/test.sh installs it)";
    }
    InPrivateNetwork(false, [] {
        nvx::test::Snmpd snmpd;
        if (!snmpd.error().empty()) {
            ADD_FAILURE() << snmpd.error();
            return;
        }
        uint32_t elapsed = kUntouched;
        EXPECT_EQ(SnmpPing("public", 2, 1000, &elapsed), 0);
        EXPECT_LT(elapsed, 500u);
        // The agent stays silent to another community: the answer above was to our
        // request as the agent understood it.
        elapsed = kUntouched;
        EXPECT_EQ(SnmpPing("not-public", 1, 500, &elapsed), -1);
        EXPECT_EQ(elapsed, kUntouched);
    });
}

// Gives up root for good: no capabilities, no raw sockets.
bool BecomeNobody() {
    return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 &&
           setuid(0) != 0;
}

TEST_F(SnmpProbeTest, ACallerWithoutRawSocketsIsServedBySnmpWithTheProbeCommunity) {
    InPrivateNetwork(false, [] {
        ScriptedAgent agent([](int, const Arrival&) { return nvx::test::ErrorAnswer(0); });
        ASSERT_EQ(agent.error(), "");
        ASSERT_EQ(NVX_SetProbeCommunity("fallback-c0mmunity"), 0);
        const int outcome = nvx::test::RunInChildProcess(
            [] {
                if (!BecomeNobody()) return 10;
                const NVX_SOCKET raw = NVX_socket(2, 3, 1);
                if (raw != NVX_INVALID_SOCKET) return 11;  // still privileged
                uint32_t elapsed = kUntouched;
                if (NVX_ping("127.0.0.1", nullptr, 1, 2000, &elapsed) != 0) return 12;
                return elapsed == kUntouched ? 13 : 0;
            },
            10000);
        EXPECT_EQ(outcome, 0) << "10: could not drop root, 11: raw socket still allowed, "
                                 "12: probe failed, 13: no elapsed value";
        const auto requests = agent.Arrivals();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].bytes, nvx::test::GetNextRequest("fallback-c0mmunity"));
        EXPECT_EQ(NVX_SetProbeCommunity("public"), 0);
    });
}

}  // namespace
