// The SNMP get-next probe against the system's snmpd and against scripted agents,
// each on 127.0.0.1:161 inside a network namespace of the test's own; and the
// dispatcher's fallback to it for a caller that may not open raw sockets.
#include <grp.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nvx.h"
#include "posix_private_net.h"
#include "posix_snmp_lab.h"
#include "probes/snmp_request.h"
#include "support/posix_process.h"
#include "support/started_library.h"
#include "support/timing.h"

namespace {

using nvx::test::AgentAnswer;
using nvx::test::AgentRequest;
using nvx::test::AnswerFrom;
using nvx::test::Bytes;
using nvx::test::InPrivateNetwork;
using nvx::test::ScriptedAgent;

constexpr uint32_t kUntouched = 0xDEADBEEF;
constexpr uint16_t kNobody = 65534;

Bytes RequestFor(const char* community) {
    uint8_t out[nvx::kSnmpRequestMax];
    const int n = nvx::BuildSnmpGetNext(community, out);
    return n > 0 ? Bytes(out, out + n) : Bytes{};
}

// A UDP socket of the library, closed at scope end.
class UdpSocket {
  public:
    UdpSocket() : s_(NVX_socket(2, 2, 0)) {}
    ~UdpSocket() {
        if (s_ != NVX_INVALID_SOCKET) NVX_closesocket(s_);
    }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    NVX_SOCKET get() const { return s_; }

  private:
    NVX_SOCKET s_;
};

int SnmpPing(const char* community, int tries, uint32_t timeout_ms, uint32_t* elapsed) {
    UdpSocket s;
    if (s.get() == NVX_INVALID_SOCKET) return -2;
    return _NVX_snmpping(s.get(), community, "127.0.0.1", nullptr, tries, timeout_ms, elapsed);
}

std::vector<AgentAnswer> Answer(int delay_ms, AnswerFrom from = AnswerFrom::kAgentPort) {
    return {{delay_ms, nvx::test::SnmpErrorResponse("public", 2), from}};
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

TEST_F(SnmpProbeTest, AnErrorResponseCountsAsAnAnswer) {
    InPrivateNetwork(false, [] {
        ScriptedAgent agent([](int, const AgentRequest&) { return Answer(0); });
        ASSERT_EQ(agent.error(), "");
        uint32_t elapsed = kUntouched;
        EXPECT_EQ(SnmpPing("public", 1, 1000, &elapsed), 0);
        EXPECT_LT(elapsed, 500u);
        const auto requests = agent.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].bytes, RequestFor("public"));
    });
}

TEST_F(SnmpProbeTest, ElapsedCoversTheAnsweredTryOnly) {
    InPrivateNetwork(false, [] {
        ScriptedAgent agent([](int index, const AgentRequest&) {
            return index < 2 ? std::vector<AgentAnswer>{} : Answer(100);
        });
        ASSERT_EQ(agent.error(), "");
        uint32_t elapsed = kUntouched;
        nvx::test::Stopwatch watch;
        EXPECT_EQ(SnmpPing("public", 3, 300, &elapsed), 0);
        EXPECT_GE(watch.ElapsedMs(), 680) << "the first two tries did not wait";
        EXPECT_GE(elapsed, 80u);
        EXPECT_LT(elapsed, 280u) << "measured from an earlier send";
        const auto requests = agent.Requests();
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(requests[0].bytes, requests[2].bytes);
    });
}

TEST_F(SnmpProbeTest, TheSenderIsJudgedByItsAddressAlone) {
    InPrivateNetwork(false, [] {
        struct Case {
            const char* what;
            std::vector<AgentAnswer> answers;
            int result;
            long long min_ms;  // the probe waits at least this long
        } cases[] = {
            {"from the agent's port", Answer(0), 0, 0},
            // An agent may answer from another port of its address.
            {"from another port of the address", Answer(0, AnswerFrom::kOtherPort), 0, 0},
            {"an empty datagram from the agent", {{0, {}}}, 0, 0},
            {"a datagram longer than the receive buffer", {{0, Bytes(2000, 0x30)}}, 0, 0},
            {"from another address", Answer(0, AnswerFrom::kOtherAddress), -1, 480},
            {"an empty datagram from another address",
             {{0, {}, AnswerFrom::kOtherAddress}},
             -1,
             480},
            {"a long datagram from another address",
             {{0, Bytes(2000, 0x30), AnswerFrom::kOtherAddress}},
             -1,
             480},
            {"a stranger first, then the agent",
             {{50, {}, AnswerFrom::kOtherAddress}, {250, nvx::test::SnmpErrorResponse("x", 2)}},
             0,
             230},
        };
        for (const Case& c : cases) {
            ScriptedAgent agent([&c](int, const AgentRequest&) { return c.answers; });
            ASSERT_EQ(agent.error(), "");
            uint32_t elapsed = kUntouched;
            nvx::test::Stopwatch watch;
            EXPECT_EQ(SnmpPing("public", 1, 500, &elapsed), c.result) << c.what;
            EXPECT_GE(watch.ElapsedMs(), c.min_ms) << c.what;
            if (c.result == 0) {
                EXPECT_GE(elapsed + 20, static_cast<uint32_t>(c.min_ms)) << c.what;
            } else {
                EXPECT_EQ(elapsed, kUntouched) << c.what;
            }
        }
    });
}

TEST_F(SnmpProbeTest, NoTriesAndNoTimeoutSendOneRequestAndWaitOneSecond) {
    InPrivateNetwork(false, [] {
        ScriptedAgent agent(nullptr);
        ASSERT_EQ(agent.error(), "");
        nvx::test::Stopwatch watch;
        EXPECT_EQ(SnmpPing("public", 0, 0, nullptr), -1);
        EXPECT_GE(watch.ElapsedMs(), 950);
        EXPECT_LT(watch.ElapsedMs(), 1600);
        EXPECT_EQ(agent.Requests().size(), 1u);
    });
}

TEST_F(SnmpProbeTest, RefusedCommunitiesAndNegativeTriesSendNothing) {
    InPrivateNetwork(false, [] {
        ScriptedAgent agent([](int, const AgentRequest&) { return Answer(0); });
        ASSERT_EQ(agent.error(), "");
        const std::string too_long(102, 'c');
        uint32_t elapsed = kUntouched;
        EXPECT_EQ(SnmpPing(too_long.c_str(), 1, 200, &elapsed), -1);
        EXPECT_EQ(SnmpPing(nullptr, 1, 200, &elapsed), -1);
        EXPECT_EQ(SnmpPing("public", -1, 200, &elapsed), -1);
        EXPECT_EQ(elapsed, kUntouched);
        // The longest community that fits goes out whole.
        const std::string longest(101, 'c');
        EXPECT_EQ(SnmpPing(longest.c_str(), 1, 1000, &elapsed), 0);
        const auto requests = agent.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].bytes, RequestFor(longest.c_str()));
        EXPECT_EQ(requests[0].bytes.size(), 128u);
    });
}

// Gives up root for good: no capabilities, no raw sockets.
bool BecomeNobody() {
    return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 &&
           setuid(0) != 0;
}

TEST_F(SnmpProbeTest, ACallerWithoutRawSocketsIsServedBySnmpWithTheProbeCommunity) {
    InPrivateNetwork(false, [] {
        ScriptedAgent agent([](int, const AgentRequest&) { return Answer(0); });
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
        const auto requests = agent.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].bytes, RequestFor("fallback-c0mmunity"));
        EXPECT_EQ(NVX_SetProbeCommunity("public"), 0);
    });
}

}  // namespace
