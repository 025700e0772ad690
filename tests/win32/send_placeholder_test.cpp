// Sends to a placeholder address on Windows with the command runner replaced by a
// recorder: the fixed arp and route lines, in their order around the send, with the
// switch read from the real configuration key.
//
// The sender is one end of a loopback TCP connection: Winsock ignores the
// destination of a send on a connected socket, so the datagram meant for
// 255.255.255.255 or 192.0.0.192 reaches the other end and never the network.
#include <string>
#include <vector>

#include "frame/platform.h"
#include "machine_key.h"
#include "nvx.h"
#include "support/command_recorder.h"
#include "support/local_host_fake.h"
#include "support/net.h"

namespace nvx::testing {
namespace {

using Lines = std::vector<std::string>;

constexpr char kSent[] = "<send>";

struct Step {
    const char* dest;
    uint8_t mac_last;  // the MAC address is 00-1B-2C-3D-4E-<mac_last>
    Lines expected;    // the lines run, and "<send>" where the data went out
    bool sent;
};

struct PlaceholderCase {
    const char* label;
    std::vector<Step> steps;
    const char* arp_route_execution = nullptr;  // the registry value, when set
    const char* failing_prefix = nullptr;       // lines the recorder reports as failed
};

class PlaceholderTest : public MachineKeyTest,
                        public ::testing::WithParamInterface<PlaceholderCase> {
  protected:
    void SetUp() override {
        MachineKeyTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (GetParam().arp_route_execution) {
            PutText("ArpRouteExecution", GetParam().arp_route_execution);
        }
        ASSERT_EQ(NVX_startup(), 0);
        started_ = true;
        ASSERT_TRUE(test::MakeTcpPair(&pair_));
        recorder_.ObserveWith([this] { return NoteIfSent(); });
        if (GetParam().failing_prefix) recorder_.FailLinesStartingWith(GetParam().failing_prefix);
    }
    void TearDown() override {
        recorder_.ObserveWith(nullptr);
        pair_ = {};
        if (started_) NVX_cleanup();
        MachineKeyTest::TearDown();
    }

    std::string NoteIfSent() {
        uint32_t waiting = 0;
        if (sent_seen_ ||
            NVX_ioctlsocket(pair_.server.get(), os::Consts().cmd_fionread, &waiting, 4) != 0 ||
            waiting == 0) {
            return "";
        }
        sent_seen_ = true;
        return kSent;
    }

    // Sends text to dest through the placeholder path; the lines the step ran.
    int Send(const Step& step, const std::string& text, Lines* lines) {
        const size_t mark = recorder_.entries().size();
        const uint8_t mac[6] = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, step.mac_last};
        SockAddr16 to = test::LoopbackAddr(9);
        to.set_addr_net(NVX_inet_addr(step.dest));
        const int rc = NVX_sendto_addrORmac(pair_.client.get(), text.data(),
                                            static_cast<int>(text.size()), 0, to.sa(), 16, mac);
        if (test::WaitReadable(pair_.server.get(), step.sent ? 2000 : 100)) {
            const std::string seen = NoteIfSent();
            if (!seen.empty()) recorder_.Note(seen);
        }
        const Lines all = recorder_.entries();
        lines->assign(all.begin() + static_cast<long>(mark), all.end());
        return rc;
    }

    std::string Received() {
        char buf[64];
        if (!test::WaitReadable(pair_.server.get(), 100)) return "";
        const int n = NVX_recv(pair_.server.get(), buf, sizeof buf, 0);
        sent_seen_ = false;
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
    }

    // Every host name resolves to 10.0.0.5: the local address the route lines name.
    test::LocalHostFake host_{"10.0.0.5"};
    test::CommandRecorder recorder_;
    test::TcpPair pair_;
    bool started_ = false;
    bool sent_seen_ = false;
};

TEST_P(PlaceholderTest, RunsTheFixedLinesAroundTheSend) {
    int n = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(n));
        const std::string text = "step-" + std::to_string(n++);
        Lines lines;
        const int rc = Send(step, text, &lines);
        EXPECT_EQ(lines, step.expected);
        EXPECT_EQ(rc, step.sent ? static_cast<int>(text.size()) : -1);
        EXPECT_EQ(Received(), step.sent ? text : "");
    }
    EXPECT_FALSE(recorder_.overlapped());
}

Lines Setup(const std::string& target, const std::string& mac) {
    return {"arp -s " + target + " 00-1B-2C-3D-4E-" + mac, "route add " + target + " 10.0.0.5"};
}

Lines Then(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::string kAll = "255.255.255.255";

// Each case has MAC addresses of its own: the last device target is kept for the
// whole process, and the cases may run in one.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceholderTest,
    ::testing::Values(
        PlaceholderCase{
            "zero_address_broadcasts_through_the_mac",
            {{"0.0.0.0", 0x5F,
              Then(Setup(kAll, "5F"), {kSent, "route delete " + kAll, "arp -d " + kAll}), true}}},
        PlaceholderCase{"device_address_sets_up_once",
                        {{"192.0.0.192", 0x01, Then(Setup("192.0.0.192", "01"), {kSent}), true},
                         {"192.0.0.192", 0x01, {kSent}, true}}},
        PlaceholderCase{"plain_address_runs_nothing", {{"10.0.0.9", 0x02, {kSent}, true}}},
        PlaceholderCase{
            "switch_off_runs_nothing_and_sends_nothing", {{"0.0.0.0", 0x03, {}, false}}, "Off"},
        PlaceholderCase{"failed_route_sends_nothing",
                        {{"192.0.0.192", 0x04, Setup("192.0.0.192", "04"), false}},
                        nullptr,
                        "route add"}),
    [](const ::testing::TestParamInfo<PlaceholderCase>& p) { return p.param.label; });

}  // namespace
}  // namespace nvx::testing
