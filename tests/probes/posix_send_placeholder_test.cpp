// The placeholder path with the command runner replaced by a recorder. Each case
// runs in a forked child inside a fresh network namespace whose loopback device also
// holds 10.0.0.9 and 192.0.0.192: every datagram, the broadcasts too, stays inside.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "frame/platform.h"
#include "nvx.h"
#include "support/command_recorder.h"
#include "support/local_host_fake.h"
#include "support/posix_netns.h"
#include "support/temp_registry.h"
#include "udp_loopback.h"

namespace {

using nvx::SockAddr16;
using nvx::test::ChildOutcome;
using Lines = std::vector<std::string>;

constexpr int kChildTimeoutMs = 60000;
constexpr char kLocal[] = "10.0.0.5";
constexpr char kSent[] = "<send>";

const uint8_t kMacA[6] = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
const uint8_t kMacB[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0x0E};
const uint8_t kZeroMac[6] = {};
constexpr char kMacAText[] = "00-1B-2C-3D-4E-5F";
constexpr char kMacBText[] = "02-AA-BB-CC-DD-0E";

Lines Setup(const std::string& target, const std::string& mac_text) {
    return {"arp -s " + target + " " + mac_text, "route add " + target + " " + kLocal};
}

Lines Then(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Lines BroadcastGroup(const std::string& mac_text) {
    const std::string t = "255.255.255.255";
    return Then(Setup(t, mac_text), {kSent, "route delete " + t, "arp -d " + t});
}

// Everything a case needs inside its namespace: loopback up with the two addresses,
// the library started with local address 10.0.0.5, a receiver on every address and
// a sender bound to 127.0.0.1 (so that a broadcast goes out of loopback).
class World {
  public:
    World(const char* registry, const char* local) : host_(local) {
        if (registry) registry_.Write(registry);
    }
    ~World() {
        recorder_.ObserveWith(nullptr);
        if (sender_ != NVX_INVALID_SOCKET) NVX_closesocket(sender_);
        if (receiver_ != NVX_INVALID_SOCKET) NVX_closesocket(receiver_);
        if (started_) NVX_cleanup();
    }

    void Start() {
        ASSERT_EQ(nvx::test::RunIp({"link", "set", "lo", "up"}), 0);
        ASSERT_EQ(nvx::test::RunIp({"addr", "add", "10.0.0.9/32", "dev", "lo"}), 0);
        ASSERT_EQ(nvx::test::RunIp({"addr", "add", "192.0.0.192/32", "dev", "lo"}), 0);
        ASSERT_EQ(NVX_startup(), 0);
        started_ = true;
        receiver_ = nvx::test::BoundUdp(nvx::test::Ipv4(0, 0, 0, 0, 0), &port_);
        ASSERT_NE(receiver_, NVX_INVALID_SOCKET);
        uint16_t ignored = 0;
        sender_ = nvx::test::BoundUdp(nvx::test::Ipv4(127, 0, 0, 1, 0), &ignored);
        ASSERT_NE(sender_, NVX_INVALID_SOCKET);
        // Marks the moment the datagram went out among the commands.
        recorder_.ObserveWith([this] { return NoteIfSent(); });
    }

    int Send(const uint8_t* dest, const uint8_t* mac, const std::string& text, int tolen = 16,
             int flags = 0) {
        const SockAddr16 to = nvx::test::Ipv4(dest[0], dest[1], dest[2], dest[3], port_);
        return NVX_sendto_addrORmac(sender_, text.data(), static_cast<int>(text.size()), flags,
                                    to.sa(), tolen, mac);
    }

    // Ends a step: the entries it made, with "<send>" where the datagram left.
    Lines EndStep(size_t mark) {
        const std::string seen = NoteIfSent();
        if (!seen.empty()) recorder_.Note(seen);
        sent_seen_ = false;
        const Lines all = recorder_.entries();
        return Lines(all.begin() + static_cast<long>(mark), all.end());
    }

    std::string NoteIfSent() {
        if (sent_seen_ || !nvx::test::DatagramWaiting(receiver_)) return "";
        sent_seen_ = true;
        return kSent;
    }

    nvx::test::CommandRecorder& recorder() { return recorder_; }
    NVX_SOCKET sender() const { return sender_; }
    NVX_SOCKET receiver() const { return receiver_; }
    uint16_t port() const { return port_; }

  private:
    nvx::test::TempRegistry registry_;
    nvx::test::LocalHostFake host_;
    nvx::test::CommandRecorder recorder_;
    bool started_ = false;
    std::atomic<bool> sent_seen_{false};
    NVX_SOCKET receiver_ = NVX_INVALID_SOCKET;
    NVX_SOCKET sender_ = NVX_INVALID_SOCKET;
    uint16_t port_ = 0;
};

void RunIsolated(const std::function<void()>& body) {
    if (!nvx::test::HaveIpProgram()) GTEST_SKIP() << "iproute2 (the ip program) is not installed";
    const nvx::test::ChildResult r = nvx::test::RunInNewNetns(body, kChildTimeoutMs);
    if (r.outcome == ChildOutcome::kSkipped) GTEST_SKIP() << r.detail;
    EXPECT_EQ(r.outcome, ChildOutcome::kPassed) << r.detail;
}

struct Step {
    uint8_t dest[4];
    const uint8_t* mac;
    Lines expected;  // commands, and "<send>" where the datagram goes out
    bool sent;       // the byte count comes back and the datagram arrives
    int broadcast_after;
    int tolen = 16;
    bool urgent = false;  // flags UDP refuses, so that the send itself fails
};

struct SequenceCase {
    const char* name;
    std::vector<Step> steps;
    const char* registry = nullptr;     // registry file content
    const char* fail_prefix = nullptr;  // commands starting so report failure
    const char* local = kLocal;         // what the host name resolves to
};

constexpr uint8_t kPlain[4] = {10, 0, 0, 9};
constexpr uint8_t kZero[4] = {0, 0, 0, 0};
constexpr uint8_t kDevice[4] = {192, 0, 0, 192};
constexpr char kSwitchOff[] = "[Software\\Kestrova\\Lumenfleet]\nArpRouteExecution=Off\n";

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << c.name;
}

class PlaceholderSequence : public ::testing::TestWithParam<SequenceCase> {};

void RunSteps(const SequenceCase& c) {
    World world(c.registry, c.local);
    ASSERT_NO_FATAL_FAILURE(world.Start());
    if (c.fail_prefix) world.recorder().FailLinesStartingWith(c.fail_prefix);
    int n = 0;
    for (const Step& step : c.steps) {
        SCOPED_TRACE("step " + std::to_string(n));
        const std::string text = "step-" + std::to_string(n++);
        const int flags = step.urgent ? nvx::os::Consts().msg_oob : 0;
        int refused_error = 0;
        if (step.urgent) {
            const SockAddr16 plain = nvx::test::Ipv4(10, 0, 0, 9, world.port());
            ASSERT_EQ(_NVX_sendto(world.sender(), "x", 1, flags, plain.sa(), 16), -1);
            refused_error = NVX_getlasterror();
        }
        const size_t mark = world.recorder().entries().size();
        const int result = world.Send(step.dest, step.mac, text, step.tolen, flags);
        if (step.urgent) {
            EXPECT_EQ(NVX_getlasterror(), refused_error);
        }
        EXPECT_EQ(world.EndStep(mark), step.expected);
        EXPECT_EQ(result, step.sent ? static_cast<int>(text.size()) : -1);
        EXPECT_EQ(nvx::test::ReceiveText(world.receiver(), step.sent ? 2000 : 100),
                  step.sent ? text : "");
        EXPECT_EQ(nvx::test::BroadcastOption(world.sender()), step.broadcast_after);
    }
    EXPECT_FALSE(world.recorder().overlapped());
}

TEST_P(PlaceholderSequence, RunsExactlyTheExpectedCommands) {
    const SequenceCase c = GetParam();
    RunIsolated([&c] { RunSteps(c); });
}

const SequenceCase kSequences[] = {
    // Plain destinations: no command, broadcast option untouched.
    {"plain_address_ignores_mac", {{{10, 0, 0, 9}, kMacA, {kSent}, true, 0}}},
    {"plain_address_without_mac", {{{10, 0, 0, 9}, nullptr, {kSent}, true, 0}}},
    // The caller's own 255.255.255.255 is no placeholder: without the broadcast
    // option the platform refuses it, and nothing switches the option on.
    {"callers_broadcast_untouched", {{{255, 255, 255, 255}, kMacA, {}, false, 0}}},
    {"zero_address_broadcasts_through_mac",
     {{{0, 0, 0, 0}, kMacA, BroadcastGroup(kMacAText), true, 1}}},
    {"device_address_keeps_entries",
     {{{192, 0, 0, 192}, kMacA, Then(Setup("192.0.0.192", kMacAText), {kSent}), true, 0}}},
    // Without a MAC address a placeholder is refused before anything happens.
    {"null_mac_zero_address", {{{0, 0, 0, 0}, nullptr, {}, false, 0}}},
    {"null_mac_device_address", {{{192, 0, 0, 192}, nullptr, {}, false, 0}}},
    {"zero_mac_zero_address", {{{0, 0, 0, 0}, kZeroMac, {}, false, 0}}},
    {"zero_mac_device_address", {{{192, 0, 0, 192}, kZeroMac, {}, false, 0}}},
    // An address shorter than an IPv4 one names no placeholder; the send refuses it.
    {"short_length_runs_nothing", {{{0, 0, 0, 0}, kMacA, {}, false, 0, 8}}},
    {"same_mac_twice_sets_up_once",
     {{{192, 0, 0, 192}, kMacA, Then(Setup("192.0.0.192", kMacAText), {kSent}), true, 0},
      {{192, 0, 0, 192}, kMacA, {kSent}, true, 0}}},
    {"new_mac_sets_up_again",
     {{{192, 0, 0, 192}, kMacA, Then(Setup("192.0.0.192", kMacAText), {kSent}), true, 0},
      {{192, 0, 0, 192}, kMacB, Then(Setup("192.0.0.192", kMacBText), {kSent}), true, 0},
      {{192, 0, 0, 192}, kMacB, {kSent}, true, 0}}},
    {"broadcast_is_not_remembered",
     {{{0, 0, 0, 0}, kMacA, BroadcastGroup(kMacAText), true, 1},
      {{192, 0, 0, 192}, kMacA, Then(Setup("192.0.0.192", kMacAText), {kSent}), true, 1}}},
    {"broadcast_keeps_the_last_target",
     {{{192, 0, 0, 192}, kMacA, Then(Setup("192.0.0.192", kMacAText), {kSent}), true, 0},
      {{0, 0, 0, 0}, kMacB, BroadcastGroup(kMacBText), true, 1},
      {{192, 0, 0, 192}, kMacA, {kSent}, true, 1}}},
    // Switch off: no command ever; the device address is remembered all the same,
    // so the identical second call sends.
    {"switch_off_runs_nothing",
     {{{0, 0, 0, 0}, kMacA, {}, false, 1},
      {{0, 0, 0, 0}, kMacA, {}, false, 1},
      {{192, 0, 0, 192}, kMacA, {}, false, 1},
      {{192, 0, 0, 192}, kMacA, {kSent}, true, 1}},
     kSwitchOff},
    {"failed_pin_stops_the_setup",
     {{{192, 0, 0, 192}, kMacA, {"arp -s 192.0.0.192 00-1B-2C-3D-4E-5F"}, false, 0},
      {{192, 0, 0, 192}, kMacA, {kSent}, true, 0}},
     nullptr,
     "arp -s"},
    {"failed_route_sends_nothing",
     {{{192, 0, 0, 192}, kMacA, Setup("192.0.0.192", kMacAText), false, 0}},
     nullptr,
     "route add"},
    // A half-made broadcast pin would bend every broadcast of the host to the
    // device: it is taken down again.
    {"failed_broadcast_setup_is_undone",
     {{{0, 0, 0, 0},
       kMacA,
       Then(Setup("255.255.255.255", kMacAText), {"arp -d 255.255.255.255"}),
       false,
       1}},
     nullptr,
     "route add"},
    // A failing send still removes the broadcast entries, and its error survives.
    {"failed_send_still_removes",
     {{{0, 0, 0, 0},
       kMacA,
       Then(Setup("255.255.255.255", kMacAText),
            {"route delete 255.255.255.255", "arp -d 255.255.255.255"}),
       false,
       1,
       16,
       true}}},
    {"unknown_local_host_runs_nothing",
     {{{192, 0, 0, 192}, kMacA, {}, false, 0},
      {{192, 0, 0, 192}, kMacA, {kSent}, true, 0},
      {{0, 0, 0, 0}, kMacA, {}, false, 1}},
     nullptr,
     nullptr,
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, PlaceholderSequence, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<SequenceCase>& param) {
                             return std::string(param.param.name);
                         });

// Reads the record back as whole groups: a broadcast set-up must be followed by its
// removal before anything else runs, a device set-up by its route.
void ExpectWholeGroups(const Lines& entries, int* broadcast_groups) {
    const std::string b = "255.255.255.255";
    const std::string d = "192.0.0.192";
    for (size_t i = 0; i < entries.size();) {
        const std::string& e = entries[i];
        if (e.rfind("arp -s " + b + " ", 0) == 0) {
            ASSERT_LE(i + 4, entries.size()) << "cut-off broadcast group at " << i;
            EXPECT_EQ(entries[i + 1], "route add " + b + " " + kLocal) << i;
            EXPECT_EQ(entries[i + 2], "route delete " + b) << i;
            EXPECT_EQ(entries[i + 3], "arp -d " + b) << i;
            ++*broadcast_groups;
            i += 4;
        } else if (e.rfind("arp -s " + d + " ", 0) == 0) {
            ASSERT_LE(i + 2, entries.size()) << "cut-off device group at " << i;
            EXPECT_EQ(entries[i + 1], "route add " + d + " " + kLocal) << i;
            i += 2;
        } else {
            ADD_FAILURE() << "entry " << i << " out of place: " << e;
            ++i;
        }
    }
}

TEST(PlaceholderConcurrency, SendsRunOneAtATime) {
    RunIsolated([] {
        World world(nullptr, kLocal);
        ASSERT_NO_FATAL_FAILURE(world.Start());
        world.recorder().ObserveWith(nullptr);
        world.recorder().HoldEachFor(1);
        constexpr int kThreads = 4;
        constexpr int kSendsEach = 6;
        const uint8_t macs[kThreads][6] = {
            {2, 0, 0, 0, 0, 1}, {2, 0, 0, 0, 0, 2}, {2, 0, 0, 0, 0, 3}, {2, 0, 0, 0, 0, 4}};
        std::atomic<int> wrong_results{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kSendsEach; ++i) {
                    const uint8_t* dest = (i % 2 == 0) ? kZero : kDevice;
                    if (world.Send(dest, macs[t], "c") != 1) ++wrong_results;
                }
            });
        }
        for (std::thread& th : threads) th.join();
        EXPECT_EQ(wrong_results.load(), 0);
        EXPECT_FALSE(world.recorder().overlapped());
        int broadcast_groups = 0;
        ExpectWholeGroups(world.recorder().entries(), &broadcast_groups);
        EXPECT_EQ(broadcast_groups, kThreads * kSendsEach / 2);
        int received = 0;
        while (received < kThreads * kSendsEach &&
               nvx::test::ReceiveText(world.receiver(), 2000) == "c") {
            ++received;
        }
        EXPECT_EQ(received, kThreads * kSendsEach);
    });
}

// A plain send never waits for the lock that a placeholder send holds.
TEST(PlaceholderConcurrency, PlainSendDoesNotWaitForTheLock) {
    RunIsolated([] {
        World world(nullptr, kLocal);
        ASSERT_NO_FATAL_FAILURE(world.Start());
        world.recorder().ObserveWith(nullptr);
        world.recorder().HoldEachFor(400);
        std::thread placeholder([&] { EXPECT_EQ(world.Send(kDevice, kMacA, "held"), 4); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (world.recorder().running() == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const bool holding = world.recorder().running() == 1;
        EXPECT_TRUE(holding) << "the placeholder send never reached its first command";
        if (holding) {
            EXPECT_EQ(world.Send(kPlain, nullptr, "free"), 4);
            EXPECT_EQ(world.recorder().running(), 1) << "the plain send waited for the commands";
        }
        placeholder.join();
    });
}

}  // namespace
