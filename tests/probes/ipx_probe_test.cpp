// The IPX diagnostic probe, through NVX_ping and the IPX-over-UDP layer, against a
// scripted device on 127.0.0.1 at the diagnostic socket number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/platform.h"
#include "ipx_responder.h"
#include "ipxudp/ipx_layer.h"
#include "nvx.h"
#include "support/env.h"
#include "support/net.h"
#include "support/timing.h"

namespace {

using nvx::test::Answer;
using nvx::test::Arrival;
using nvx::test::Bytes;
using nvx::test::IpxResponder;

// Probes a scripted IpxResponder and compares three things: the probe's result, the elapsed time
// it wrote and the requests the device recorded. The script receives each request and decides
// which answers go out, how late and from which sender. A test starts its device, returns at once
// if that led to a skip, and only then probes. Elapsed values start as kUntouched, so a failed
// probe that wrote one is noticed. Time limits sit between the outcomes they tell apart, with some
// slack for timers.
constexpr char kTarget[] = "00000000.00007F000001";
// A node number carries an IPv4 address in its last four bytes, after two zero bytes: 00007F000001
// holds 7F 00 00 01, the loopback address.
constexpr uint8_t kTargetNode[6] = {0, 0, 127, 0, 0, 1};
constexpr uint8_t kOtherNode[6] = {0, 0, 127, 0, 0, 2};
constexpr uint32_t kUntouched = 0xDEADBEEF;

// A reply from the given source to whoever sent the request.
Answer ReplyFrom(const nvx::SockAddr16& source, int delay_ms, const Arrival& to) {
    // The request's own source becomes the reply's destination, so the frame goes back to the
    // address the probe sent from.
    return {delay_ms, nvx::test::IpxFrame(source, nvx::test::FrameSource(to.bytes), {0x01})};
}

nvx::SockAddr16 Target(uint32_t network = 0, uint16_t socket_number = nvx::test::kDiagSocket) {
    return nvx::test::IpxAddress(network, kTargetNode, socket_number);
}

// Whether a datagram sent from 127.0.0.2 arrives with 127.0.0.2 as its sender (Wine
// reports every loopback sender as 127.0.0.1).
bool OtherLoopbackAddressShowsAsItself() {
    nvx::test::Socket rx = nvx::test::BoundSocket(nvx::test::kDatagram);
    nvx::test::Socket tx(nvx::os::Socket(nvx::test::kInet, nvx::test::kDatagram, 0));
    nvx::SockAddr16 at = nvx::test::LoopbackAddr(0);
    // Bytes 4 to 7 of the socket address are the IPv4 address, so this changes its last byte from
    // 1 to 2. Port 0 lets the system choose one.
    at.bytes[7] = 2;
    // A host that cannot bind the second loopback address also gives false here, and the forgery
    // test is then skipped instead of failing.
    if (!rx.valid() || !tx.valid() || nvx::os::Bind(tx.get(), at.sa(), 16) != 0) return false;
    const nvx::SockAddr16 to = nvx::test::LoopbackAddr(nvx::test::PortOf(rx.get()));
    const char byte = 'x';
    if (nvx::os::SendTo(tx.get(), &byte, 1, 0, to.sa(), 16) != 1) return false;
    // The socket blocks, so a datagram that never arrives must be noticed here and not in the
    // receive.
    if (!nvx::test::WaitReadable(rx.get(), 2000)) return false;
    char got;
    nvx::SockAddr16 from;
    int from_len = 16;
    if (nvx::os::RecvFrom(rx.get(), &got, 1, 0, from.sa(), &from_len) != 1) return false;
    return from.bytes[4] == 127 && from.bytes[5] == 0 && from.bytes[6] == 0 && from.bytes[7] == 2;
}

class IpxProbeTest : public ::testing::Test {
  protected:
    // The variable is set in the constructor and restored when the fixture is destroyed, so it
    // covers both NVX_startup in SetUp and NVX_cleanup in TearDown.
    IpxProbeTest() : env_(nvx::ipx::kEnvironmentVariable, "1") {}
    void SetUp() override { ASSERT_EQ(NVX_startup(), 0); }
    void TearDown() override { EXPECT_EQ(NVX_cleanup(), 0); }

    // Starts the device; skips the test when another program holds the port (a skip
    // only ends this function: the caller returns when IsSkipped()).
    void StartDevice(IpxResponder::Script script) {
        device_ = std::make_unique<IpxResponder>(std::move(script));
        if (!device_->error().empty()) GTEST_SKIP() << "UDP port 1110 on 127.0.0.1 is taken";
    }

    std::unique_ptr<IpxResponder> device_;

  private:
    nvx::test::ScopedEnv env_;
};

TEST_F(IpxProbeTest, AnsweringDeviceGivesZeroAndTheTwoByteRequestArrives) {
    StartDevice(
        [](int, const Arrival& f) { return std::vector<Answer>{ReplyFrom(Target(), 0, f)}; });
    if (IsSkipped()) return;
    uint32_t elapsed = kUntouched;
    ASSERT_EQ(NVX_ping(kTarget, nullptr, 1, 2000, &elapsed), 0);
    EXPECT_LT(elapsed, 500u);
    const auto frames = device_->Arrivals();
    ASSERT_EQ(frames.size(), 1u);
    const Bytes& f = frames[0].bytes;
    // An IPX header of 30 bytes and two bytes of data.
    ASSERT_EQ(f.size(), 32u);
    // Checksum FFFF (none), the length 32 with its high byte first, then transport control and
    // packet type, both 0.
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 6), (Bytes{0xFF, 0xFF, 0x00, 32, 0x00, 0x00}));
    // The destination: network 0, the target's node and socket 0x0456, which is 1110 in decimal,
    // the device's UDP port. The source address in bytes 18 to 29 is not compared.
    EXPECT_EQ(Bytes(f.begin() + 6, f.begin() + 18),
              (Bytes{0, 0, 0, 0, 0, 0, 127, 0, 0, 1, 0x04, 0x56}));
    EXPECT_EQ(Bytes(f.begin() + 30, f.end()), (Bytes{0, 0}));
}

TEST_F(IpxProbeTest, OnlyTheTargetsNodeCounts) {
    struct Case {
        const char* what;
        nvx::SockAddr16 source;
        bool unframed;
        bool second_port;  // sent from another UDP port than the one asked
        int result;
    } cases[] = {
        {"the target itself", Target(), false, false, 0},
        {"the target's node on another network", Target(0xDEADBEEF), false, false, 0},
        {"the target's node from another socket", Target(0, 0x9999), false, false, 0},
        {"the target's node from another UDP port", Target(), false, true, 0},
        {"a bare datagram from the target's address", Target(), true, false, 0},
        {"another node of the target's network", nvx::test::IpxAddress(0, kOtherNode, 0x0456),
         false, false, -1},
    };
    for (const Case& c : cases) {
        StartDevice([&c](int, const Arrival& f) {
            Answer r = ReplyFrom(c.source, 0, f);
            // A single byte without an IPX header, so only the UDP sender's address can link it to
            // the target.
            if (c.unframed) r.bytes = {0x00};
            if (c.second_port) r.from = nvx::test::AnswerFrom::kOtherPort;
            return std::vector<Answer>{r};
        });
        if (IsSkipped()) return;
        uint32_t elapsed = kUntouched;
        // The refused reply makes the probe wait out its whole 400 ms; the accepted ones end it
        // early.
        EXPECT_EQ(NVX_ping(kTarget, nullptr, 1, 400, &elapsed), c.result) << c.what;
        if (c.result != 0) {
            EXPECT_EQ(elapsed, kUntouched) << c.what;
        }
        // StartDevice builds the new responder before its assignment destroys the old one, so a
        // device kept until then would still hold the UDP port.
        device_.reset();
    }
}

TEST_F(IpxProbeTest, AnotherNodesReplyDoesNotEndTheTry) {
    StartDevice([](int, const Arrival& f) {
        // The wrong node answers after 50 ms and the target after 250. An elapsed time of at least
        // 220 shows that the first reply did not end the wait, and the single arrival shows that
        // no second request was needed.
        return std::vector<Answer>{ReplyFrom(nvx::test::IpxAddress(0, kOtherNode, 0x0456), 50, f),
                                   ReplyFrom(Target(), 250, f)};
    });
    if (IsSkipped()) return;
    uint32_t elapsed = kUntouched;
    ASSERT_EQ(NVX_ping(kTarget, nullptr, 1, 1000, &elapsed), 0);
    EXPECT_GE(elapsed, 220u) << "the try ended on the other node's reply";
    EXPECT_EQ(device_->Arrivals().size(), 1u);
}

// The device at 127.0.0.1 keeps silent; a sender at 127.0.0.2 sends frames whose
// header names the device's node. They are no replies: the probe waits on for the
// device's own, and without one the device stays down.
TEST_F(IpxProbeTest, AForgedSourceNodeIsNoReply) {
    if (!OtherLoopbackAddressShowsAsItself()) {
        GTEST_SKIP() << "this host reports a datagram from 127.0.0.2 as from another "
                        "address, so no forger can be told from the device";
    }
    const struct {
        const char* what;
        bool forged;
        int genuine_after_ms;  // -1: the device does not answer
        int result;
    } cases[] = {
        {"forged, the device silent", true, -1, -1},
        {"forged, then the device's own reply", true, 150, 0},
        {"the device's own reply", false, 150, 0},
    };
    for (const auto& c : cases) {
        StartDevice([&c](int, const Arrival& f) {
            std::vector<Answer> answers;
            if (c.forged) {
                Answer forged = ReplyFrom(Target(), 0, f);
                // The header names the target but the datagram comes from another IPv4 address. A
                // reply from another port of the device's own address does count, as
                // OnlyTheTargetsNodeCounts shows.
                forged.from = nvx::test::AnswerFrom::kOtherAddress;
                answers.push_back(forged);
            }
            if (c.genuine_after_ms >= 0)
                answers.push_back(ReplyFrom(Target(), c.genuine_after_ms, f));
            return answers;
        });
        if (IsSkipped()) return;
        uint32_t elapsed = kUntouched;
        EXPECT_EQ(NVX_ping(kTarget, nullptr, 1, 600, &elapsed), c.result) << c.what;
        if (c.result == 0) {
            // The genuine reply leaves after 150 ms; a probe that took the forged one would end
            // near 0.
            EXPECT_GE(elapsed, 120u) << c.what << ": ended before the device's reply";
        } else {
            EXPECT_EQ(elapsed, kUntouched) << c.what;
        }
        device_.reset();
    }
}

TEST_F(IpxProbeTest, ElapsedOfALaterTryIncludesTheEarlierWaits) {
    StartDevice([](int index, const Arrival& f) {
        // Requests are numbered from 0: the first gets no answer and the second gets one at once.
        if (index == 0) return std::vector<Answer>{};
        return std::vector<Answer>{ReplyFrom(Target(), 0, f)};
    });
    if (IsSkipped()) return;
    uint32_t elapsed = kUntouched;
    ASSERT_EQ(NVX_ping(kTarget, nullptr, 3, 300, &elapsed), 0);
    // One lost wait of 300 ms plus a quick answer. Counting only the successful try would give a
    // value near 0, and a second lost wait would reach 600. The third try is not used.
    EXPECT_GE(elapsed, 290u);
    EXPECT_LT(elapsed, 600u);
    EXPECT_EQ(device_->Arrivals().size(), 2u);
}

TEST_F(IpxProbeTest, TheAllOnesNetworkIsRefusedBeforeAnythingIsSent) {
    StartDevice([](int, const Arrival& f) {
        // The device would answer on this network too, so a result of -1 comes from the refusal
        // and not from silence.
        return std::vector<Answer>{ReplyFrom(Target(0xFFFFFFFF), 0, f)};
    });
    if (IsSkipped()) return;
    struct Case {
        const char* text;
        int result;
    } cases[] = {
        {"FFFFFFFF.00007F000001", -1},
        {"ffffffff.00007f000001", -1},
        {"fFfFfFfF.00007F000001", -1},
        {"FFFFFFFF.000000000001", -1},
        // The compared text includes the dot: the colon form is probed.
        {"ffffffff:00007F000001", 0},
    };
    size_t expected_frames = 0;
    for (const Case& c : cases) {
        uint32_t elapsed = kUntouched;
        nvx::test::Stopwatch watch;
        EXPECT_EQ(NVX_ping(c.text, nullptr, 1, 500, &elapsed), c.result) << c.text;
        if (c.result == 0) {
            ++expected_frames;
        } else {
            EXPECT_LT(watch.ElapsedMs(), 300) << c.text << " waited";
            EXPECT_EQ(elapsed, kUntouched) << c.text;
        }
    }
    // Only the colon form reaches the device, so one frame is expected; the four refused texts add
    // none.
    EXPECT_EQ(device_->Arrivals().size(), expected_frames);
}

TEST_F(IpxProbeTest, NoTriesAndNoTimeoutSendOneRequestAndWaitOneSecond) {
    // With a null script the device sends no answers but still records what arrives.
    StartDevice(nullptr);
    if (IsSkipped()) return;
    uint32_t elapsed = kUntouched;
    nvx::test::Stopwatch watch;
    EXPECT_EQ(NVX_ping(kTarget, nullptr, 0, 0, &elapsed), -1);
    const long long took = watch.ElapsedMs();
    // Zero tries count as one and a zero time-out as 1000 ms. The upper limit of 1600 leaves no
    // room for a second wait of that length.
    EXPECT_GE(took, 950);
    EXPECT_LT(took, 1600);
    EXPECT_EQ(device_->Arrivals().size(), 1u);
    EXPECT_EQ(elapsed, kUntouched);
}

TEST_F(IpxProbeTest, NegativeTriesSendNothing) {
    StartDevice(nullptr);
    if (IsSkipped()) return;
    NVX_SOCKET s = NVX_socket(NVX_AF_IPX, 2, 1000);
    ASSERT_NE(s, NVX_INVALID_SOCKET);
    uint32_t elapsed = kUntouched;
    // Unlike 0, which still sends one request, -1 sends none. The probe runs on a socket that the
    // test opened and has to close itself.
    EXPECT_EQ(_NVX_diagping(s, kTarget, nullptr, -1, 100, &elapsed), -1);
    EXPECT_EQ(NVX_closesocket(s), 0);
    EXPECT_TRUE(device_->Arrivals().empty());
}

TEST_F(IpxProbeTest, NodesWithoutAnIpv4CounterpartAreNeverSentTo) {
    uint32_t elapsed = kUntouched;
    nvx::test::Stopwatch watch;
    // This node starts with 00 A0 instead of two zero bytes, so it holds no IPv4 address. Three
    // tries of 500 ms could take 1500; ending within 300 shows that not even one was waited for.
    EXPECT_EQ(NVX_ping("0000000A.00A0C9123456", nullptr, 3, 500, &elapsed), -1);
    EXPECT_LT(watch.ElapsedMs(), 300) << "the send fails at once";
    EXPECT_EQ(elapsed, kUntouched);
}

// A plain test, because the IpxProbeTest fixture would set the variable to 1. The override comes
// before NVX_startup and lasts until after NVX_cleanup.
TEST(IpxProbeWithoutLayer, FailsWithoutTouchingTheNetwork) {
    nvx::test::ScopedEnv off(nvx::ipx::kEnvironmentVariable, std::nullopt);
    ASSERT_EQ(NVX_startup(), 0);
    uint32_t elapsed = kUntouched;
    EXPECT_EQ(NVX_ping(kTarget, nullptr, 1, 500, &elapsed), -1);
    EXPECT_EQ(elapsed, kUntouched);
    EXPECT_EQ(NVX_cleanup(), 0);
}

}  // namespace
