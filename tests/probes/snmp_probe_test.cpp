// The SNMP get-next probe against a scripted agent on port 161 of a loopback
// address of the host's own, on every platform; the answers can come from the
// agent's port, another port of its address, or the next address.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "nvx.h"
#include "snmp_agent.h"
#include "support/host.h"
#include "support/started_library.h"
#include "support/timing.h"

namespace {

using nvx::test::Answer;
using nvx::test::AnswerFrom;
using nvx::test::Arrival;
using nvx::test::Bytes;
using nvx::test::ScriptedAgent;

constexpr uint32_t kUntouched = 0xDEADBEEF;

// 127.0.0.161, out of the way of an agent the host may run on 127.0.0.1. Wine binds
// a UDP socket bound to one loopback address to the whole loopback interface, so
// that what it sends leaves from 127.0.0.1: there the agent is 127.0.0.1.
uint8_t AgentLast() {
    return nvx::test::RunningUnderWine() ? 1 : 161;
}

int SnmpPing(const char* community, int tries, uint32_t timeout_ms, uint32_t* elapsed) {
    const std::string agent = "127.0.0." + std::to_string(AgentLast());
    return nvx::test::SnmpPingOnce(agent.c_str(), community, tries, timeout_ms, elapsed);
}

class SnmpAgentTest : public nvx::test::StartedLibraryTest {
  protected:
    // Starts the agent; skips the test when port 161 cannot be had (a skip only ends
    // this function: the caller returns when IsSkipped()).
    void StartAgent(ScriptedAgent::Script script) {
        agent_.reset();
        agent_ = std::make_unique<ScriptedAgent>(std::move(script), AgentLast());
        if (!agent_->error().empty()) {
            GTEST_SKIP() << agent_->error() << ": port 161 needs root on Linux";
        }
    }
    std::unique_ptr<ScriptedAgent> agent_;
};

TEST_F(SnmpAgentTest, AnErrorResponseCountsAsAnAnswer) {
    StartAgent([](int, const Arrival&) { return nvx::test::ErrorAnswer(0); });
    if (IsSkipped()) return;
    uint32_t elapsed = kUntouched;
    EXPECT_EQ(SnmpPing("public", 1, 1000, &elapsed), 0);
    EXPECT_LT(elapsed, 500u);
    const auto requests = agent_->Arrivals();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].bytes, nvx::test::GetNextRequest("public"));
}

TEST_F(SnmpAgentTest, ElapsedCoversTheAnsweredTryOnly) {
    StartAgent([](int index, const Arrival&) {
        return index < 2 ? std::vector<Answer>{} : nvx::test::ErrorAnswer(100);
    });
    if (IsSkipped()) return;
    uint32_t elapsed = kUntouched;
    nvx::test::Stopwatch watch;
    EXPECT_EQ(SnmpPing("public", 3, 300, &elapsed), 0);
    EXPECT_GE(watch.ElapsedMs(), 680) << "the first two tries did not wait";
    EXPECT_GE(elapsed, 80u);
    EXPECT_LT(elapsed, 280u) << "measured from an earlier send";
    const auto requests = agent_->Arrivals();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].bytes, requests[2].bytes);
}

TEST_F(SnmpAgentTest, TheSenderIsJudgedByItsAddressAlone) {
    struct Case {
        const char* what;
        std::vector<Answer> answers;
        int result;
        long long min_ms;  // the probe waits at least this long
    } cases[] = {
        {"from the agent's port", nvx::test::ErrorAnswer(0), 0, 0},
        // An agent may answer from another port of its address.
        {"from another port of the address", nvx::test::ErrorAnswer(0, AnswerFrom::kOtherPort), 0,
         0},
        {"an empty datagram from the agent", {{0, {}}}, 0, 0},
        {"a datagram longer than the receive buffer", {{0, Bytes(2000, 0x30)}}, 0, 0},
        {"from another address", nvx::test::ErrorAnswer(0, AnswerFrom::kOtherAddress), -1, 480},
        {"an empty datagram from another address", {{0, {}, AnswerFrom::kOtherAddress}}, -1, 480},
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
        const bool stranger = std::any_of(c.answers.begin(), c.answers.end(), [](const auto& a) {
            return a.from == AnswerFrom::kOtherAddress;
        });
        if (stranger && nvx::test::RunningUnderWine()) {
            // Under Wine the stranger's datagrams would leave from the agent's address.
            std::printf("left out under Wine: %s\n", c.what);
            continue;
        }
        StartAgent([&c](int, const Arrival&) { return c.answers; });
        if (IsSkipped()) return;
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
}

TEST_F(SnmpAgentTest, NoTriesAndNoTimeoutSendOneRequestAndWaitOneSecond) {
    StartAgent(nullptr);
    if (IsSkipped()) return;
    nvx::test::Stopwatch watch;
    EXPECT_EQ(SnmpPing("public", 0, 0, nullptr), -1);
    EXPECT_GE(watch.ElapsedMs(), 950);
    EXPECT_LT(watch.ElapsedMs(), 1600);
    EXPECT_EQ(agent_->Arrivals().size(), 1u);
}

TEST_F(SnmpAgentTest, RefusedCommunitiesAndNegativeTriesSendNothing) {
    StartAgent([](int, const Arrival&) { return nvx::test::ErrorAnswer(0); });
    if (IsSkipped()) return;
    const std::string too_long(102, 'c');
    uint32_t elapsed = kUntouched;
    EXPECT_EQ(SnmpPing(too_long.c_str(), 1, 200, &elapsed), -1);
    EXPECT_EQ(SnmpPing(nullptr, 1, 200, &elapsed), -1);
    EXPECT_EQ(SnmpPing("public", -1, 200, &elapsed), -1);
    EXPECT_EQ(elapsed, kUntouched);
    // The longest community that fits goes out whole.
    const std::string longest(101, 'c');
    EXPECT_EQ(SnmpPing(longest.c_str(), 1, 1000, &elapsed), 0);
    const auto requests = agent_->Arrivals();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].bytes, nvx::test::GetNextRequest(longest.c_str()));
    EXPECT_EQ(requests[0].bytes.size(), 128u);
}

}  // namespace
