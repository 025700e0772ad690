// The ICMP echo probe against real peers: the host's own loopback, and devices
// scripted inside a network namespace of the test's own, where the namespace's echo
// answering is switched off so that only the script answers.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frame/platform.h"
#include "nvx.h"
#include "posix_icmp_lab.h"
#include "posix_private_net.h"
#include "posix_snmp_lab.h"
#include "support/posix_process.h"
#include "support/started_library.h"
#include "support/timing.h"

namespace {

using nvx::test::Bytes;
using nvx::test::InPrivateNetwork;
using nvx::test::Ipv4Net;
using nvx::test::SeenIcmp;

// Preset in elapsed before a probe; finding it there afterwards shows that NVX_ping wrote nothing.
constexpr uint32_t kUntouched = 0xDEADBEEF;
const uint32_t kLoopback = Ipv4Net(127, 0, 0, 1);
const uint32_t kDevice = Ipv4Net(127, 0, 0, 9);
const uint32_t kStranger = Ipv4Net(127, 0, 0, 2);

// Positive when b arrived after a. The cast drops fractions, so 449.9 ms counts as 449.
long long MsBetween(const SeenIcmp& a, const SeenIcmp& b) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(b.at - a.at).count();
}

// Collects echo requests on a thread of its own while the test probes.
class RequestLog {
  public:
    // The async policy starts the watching at once; a deferred task would not look for requests
    // before Get() is called.
    RequestLog(uint32_t dst_net, size_t count, int timeout_ms)
        : result_(std::async(std::launch::async, [this, dst_net, count, timeout_ms] {
              return watcher_.Requests(dst_net, count, timeout_ms);
          })) {}
    // Blocks until count requests have come or the timeout has passed. Call it once per log, since
    // get() leaves the future empty.
    std::vector<SeenIcmp> Get() { return result_.get(); }

  private:
    // Must stay declared before result_. Members are built in this order, so the socket is open
    // before the thread uses it, and requests sent before that thread gets going wait in its
    // queue. On destruction the future goes first and waits for the thread, and only then is the
    // socket closed.
    nvx::test::IcmpWatcher watcher_;
    std::future<std::vector<SeenIcmp>> result_;
};

class IcmpProbeTest : public nvx::test::StartedLibraryTest {};

TEST_F(IcmpProbeTest, ASilentTargetGetsEveryTryAndTheElapsedValueStays) {
    InPrivateNetwork(false, [] {
        // Made before the probe so that the first request is caught. Its 3000 ms outlast the three
        // tries of 500 ms.
        RequestLog log(kDevice, 3, 3000);
        uint32_t elapsed = kUntouched;
        nvx::test::Stopwatch watch;
        EXPECT_EQ(NVX_ping("127.0.0.9", nullptr, 3, 500, &elapsed), -1);
        const long long took = watch.ElapsedMs();
        EXPECT_EQ(elapsed, kUntouched);
        // Three waits of 500 ms make 1500; the 50 ms below that leave room for timer rounding, the
        // rest above for a busy machine.
        EXPECT_GE(took, 1450);
        EXPECT_LT(took, 2100);
        const std::vector<SeenIcmp> seen = log.Get();
        ASSERT_EQ(seen.size(), 3u);
        for (size_t i = 0; i < seen.size(); ++i) {
            // A retry repeats the first request byte for byte, with the same identifier, sequence
            // and tick. The 12 bytes are the 8 of the ICMP header and 4 of the tick.
            EXPECT_EQ(seen[i].message, seen[0].message) << "request " << i << " differs";
            EXPECT_EQ(seen[i].message.size(), 12u);
            if (i > 0) {
                EXPECT_GE(MsBetween(seen[i - 1], seen[i]), 450) << i;
                EXPECT_LT(MsBetween(seen[i - 1], seen[i]), 750) << i;
            }
        }
    });
}

TEST_F(IcmpProbeTest, ForeignIcmpEveryTenthOfASecondDoesNotStretchTheProbe) {
    InPrivateNetwork(false, [] {
        // Messages come five times within each 500 ms wait. If each of them started the wait
        // afresh, no try would ever run out.
        nvx::test::ForeignIcmpSource noise(kStranger, kLoopback, 100);
        uint32_t elapsed = kUntouched;
        nvx::test::Stopwatch watch;
        EXPECT_EQ(NVX_ping("127.0.0.9", nullptr, 3, 500, &elapsed), -1);
        EXPECT_LT(watch.ElapsedMs(), 1500 + 400);
        EXPECT_GE(watch.ElapsedMs(), 1450);
        // About 15 are due in 1500 ms. Without this check the test would also pass with no noise
        // at all.
        EXPECT_GE(noise.sent(), 10) << "the foreign messages did not flow";
        EXPECT_EQ(elapsed, kUntouched);
    });
}

TEST_F(IcmpProbeTest, AForeignMessageDoesNotEndTheTry) {
    InPrivateNetwork(false, [] {
        nvx::test::ForeignIcmpSource noise(kStranger, kLoopback, 100);
        nvx::test::ScriptedEchoDevice device(kDevice, 350, [](int, const SeenIcmp& r) {
            return std::optional<Bytes>(nvx::test::EchoReplyTo(r.message));
        });
        uint32_t elapsed = kUntouched;
        EXPECT_EQ(NVX_ping("127.0.0.9", nullptr, 1, 1000, &elapsed), 0);
        // The noise comes about every 100 ms and the device answers after 350, so a try ended by a
        // stranger would show well under 300.
        EXPECT_GE(elapsed, 300u) << "ended on a stranger's message";
        EXPECT_LT(elapsed, 800u);
    });
}

// The echoed tick decides the elapsed time only when the reply is the probe's own.
// An echo reply with another identifier answers another probe: NVX_ping's socket
// never takes it in, so the target stays silent.
TEST_F(IcmpProbeTest, ElapsedComesFromTheEchoedTickOnlyWhenTheReplyChecksOut) {
    InPrivateNetwork(false, [] {
        // Large enough to keep the two outcomes apart: with the reply 100 ms after the request,
        // the echoed tick gives about 500 ms and the probe's own clock about 100. The accepted
        // ranges, 480 to 799 and 80 to 399, do not meet.
        constexpr uint32_t kBackdate = 400;  // ms taken off the echoed tick
        struct Case {
            const char* what;
            std::function<void(Bytes*)> change;  // applied to a checked-out reply
            bool answered;
            bool from_echoed_tick;
        } cases[] = {
            {"the probe's own reply", [](Bytes*) {}, true, true},
            {"a broken checksum", [](Bytes* m) { (*m)[2] ^= 0x01; }, true, false},
            {"another identifier",
             [](Bytes* m) {
                 (*m)[5] ^= 0x01;
                 // The checksum is made right again so that the identifier is the one thing wrong
                 // with this reply.
                 nvx::test::FixChecksum(m);
             },
             false, false},
            {"not an echo reply",
             [](Bytes* m) {
                 (*m)[0] = 16;
                 // Again only the changed field may be at fault. The probe still takes this
                 // message as a sign of life, but does not read a tick from it.
                 nvx::test::FixChecksum(m);
             },
             true, false},
        };
        for (const Case& c : cases) {
            // A new device for each case, destroyed at the end of the loop body, so its reference
            // to c stays valid while its thread runs.
            nvx::test::ScriptedEchoDevice device(kDevice, 100, [&c](int, const SeenIcmp& r) {
                Bytes reply = r.message;
                uint32_t tick;
                std::memcpy(&tick, reply.data() + 8, 4);
                // Unsigned arithmetic wraps, so a tick below 400 does no harm: 100 becomes
                // 4294966996, and a later subtraction modulo 2^32 still comes out 400 larger.
                tick -= kBackdate;
                std::memcpy(reply.data() + 8, &tick, 4);
                // The order matters: the tick is changed first, then the reply is made from it,
                // and the case's change comes last so that nothing repairs it.
                reply = nvx::test::EchoReplyTo(reply);
                c.change(&reply);
                return std::optional<Bytes>(reply);
            });
            uint32_t elapsed = kUntouched;
            // The reply is sent after 100 ms, well inside the 1000 ms, so the -1 comes from the
            // reply being kept out and not from its being late.
            if (!c.answered) {
                EXPECT_EQ(NVX_ping("127.0.0.9", nullptr, 1, 1000, &elapsed), -1) << c.what;
                EXPECT_EQ(elapsed, kUntouched) << c.what;
                continue;
            }
            ASSERT_EQ(NVX_ping("127.0.0.9", nullptr, 1, 2000, &elapsed), 0) << c.what;
            if (c.from_echoed_tick) {
                EXPECT_GE(elapsed, 100u + kBackdate - 20) << c.what;
                EXPECT_LT(elapsed, 100u + kBackdate + 300) << c.what;
            } else {
                EXPECT_GE(elapsed, 80u) << c.what;
                EXPECT_LT(elapsed, kBackdate) << c.what;
            }
        }
    });
}

TEST_F(IcmpProbeTest, AReplyToTheSecondRequestCountsTheFirstWait) {
    InPrivateNetwork(false, [] {
        nvx::test::ScriptedEchoDevice device(kDevice, 50, [](int index, const SeenIcmp& r) {
            // An empty optional leaves the first request unanswered and forces a second try.
            if (index == 0) return std::optional<Bytes>();
            return std::optional<Bytes>(nvx::test::EchoReplyTo(r.message));
        });
        uint32_t elapsed = kUntouched;
        EXPECT_EQ(NVX_ping("127.0.0.9", nullptr, 3, 400, &elapsed), 0);
        // The 400 ms of the first wait and the 50 ms of the answer make about 450. Counting from
        // the second request alone would give about 50.
        EXPECT_GE(elapsed, 430u);
        EXPECT_LT(elapsed, 800u);
        // The answer to the second request ends the probe, so the third try is not sent.
        EXPECT_EQ(device.requests(), 2);
    });
}

// A name lookup that fails at once with an error set, so the test does not depend on a resolver.
struct hostent* NoSuchHost(const char*) {
    static std::atomic<int> calls{0};
    calls.fetch_add(1);
    nvx::os::SetLastError(11001);
    return nullptr;
}

TEST_F(IcmpProbeTest, AnUnresolvableNameSendsNothingAndTakesNoIdentifier) {
    InPrivateNetwork(true, [] {
        // Asks for three requests although two are expected: the log then listens for its full
        // 2000 ms and would catch one sent for the unresolvable name. Destination 0 stands for any
        // address.
        RequestLog log(0, 3, 2000);
        uint32_t elapsed = kUntouched;
        ASSERT_EQ(NVX_ping("127.0.0.1", nullptr, 1, 1000, &elapsed), 0);
        nvx::os::seams::SetHostByName(NoSuchHost);
        nvx::test::Stopwatch watch;
        elapsed = kUntouched;
        EXPECT_EQ(NVX_ping("printer-nowhere.invalid", nullptr, 3, 500, &elapsed), -1);
        // Less than a single wait of 500 ms, so the failed lookup did not go through the tries.
        EXPECT_LT(watch.ElapsedMs(), 300);
        EXPECT_EQ(elapsed, kUntouched);
        nvx::os::seams::SetHostByName(nullptr);
        ASSERT_EQ(NVX_ping("127.0.0.1", nullptr, 1, 1000, &elapsed), 0);
        const std::vector<SeenIcmp> seen = log.Get();
        ASSERT_EQ(seen.size(), 2u) << "only the two probes of 127.0.0.1 sent";
        // The subtraction is done in int, and the cast brings it back to 16 bits: from 65535 to 0
        // gives -65535, which becomes 1.
        EXPECT_EQ(static_cast<uint16_t>(seen[1].id() - seen[0].id()), 1);
    });
}

TEST_F(IcmpProbeTest, SixtyFourThreadsAtOnceEachCarryTheirOwnCounterValue) {
    InPrivateNetwork(true, [] {
        constexpr int kThreads = 64;
        RequestLog log(kLoopback, kThreads, 10000);
        std::atomic<int> answered{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&answered] {
                uint32_t elapsed = kUntouched;
                // An answered probe must also have written its elapsed time, so a return of 0
                // alone is not counted.
                if (NVX_ping("127.0.0.1", nullptr, 2, 3000, &elapsed) == 0 && elapsed != kUntouched)
                    answered.fetch_add(1);
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(answered.load(), kThreads);
        const std::vector<SeenIcmp> seen = log.Get();
        ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads));
        std::set<uint16_t> ids;
        for (const SeenIcmp& s : seen) {
            // Both fields must come from one draw. With separate draws, two threads could
            // interleave and mix their values.
            EXPECT_EQ(s.id(), s.seq()) << "identifier and sequence drawn apart";
            ids.insert(s.id());
        }
        EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads)) << "an identifier was drawn twice";
        // One counter, drawn once per probe: the values are consecutive (mod 2^16).
        const std::vector<uint16_t> sorted(ids.begin(), ids.end());
        int gaps = 0;
        // Adds 1 for each pair of neighbours that are not one apart. The set has already sorted
        // the values and dropped duplicates.
        for (size_t i = 1; i < sorted.size(); ++i) gaps += sorted[i] - sorted[i - 1] != 1;
        // A counter that wraps during the test leaves one gap once sorted: 65534, 65535, 0, 1
        // becomes 0, 1, 65534, 65535, with the jump between 1 and 65534.
        const bool wrapped = sorted.front() == 0 && sorted.back() == 0xFFFF;
        EXPECT_EQ(gaps, wrapped ? 1 : 0) << "the values drawn are not consecutive";
    });
}

// Every raw ICMP socket of the host is handed every echo reply; NVX_ping's socket
// must keep the other probes' replies out, or many probes at once overflow each
// other's queues and report answering devices down.
TEST_F(IcmpProbeTest, ThreadsProbingDistinctAnsweringAddressesFindEveryOneUp) {
    InPrivateNetwork(true, [] {
        constexpr int kThreads = 64;
        constexpr int kEach = 250;
        std::atomic<int> down{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, &down] {
                for (int i = 0; i < kEach; ++i) {
                    const std::string address =
                        "127." + std::to_string(t + 1) + ".0." + std::to_string(i + 1);
                    // With a single try, one lost reply is enough to count the device as down; a
                    // retry could hide the loss.
                    if (NVX_ping(address.c_str(), nullptr, 1, 3000, nullptr) != 0) down++;
                }
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(down.load(), 0);
    });
}

// The socket filter itself: of two echo replies the one with another identifier never
// reaches the queue, and other ICMP messages still do.
TEST_F(IcmpProbeTest, TheReplyFilterKeepsOnlyItsOwnIdentifiersEchoReplies) {
    InPrivateNetwork(false, [] {
        const NVX_SOCKET s = NVX_socket(2, 3, 1);
        ASSERT_NE(s, NVX_INVALID_SOCKET);
        // Set before anything is sent, because a socket filter judges messages as they arrive and
        // does not remove those already queued.
        ASSERT_EQ(nvx::os::FilterEchoReplies(s, 0x1234, false), 0);
        auto reply = [](uint8_t type, uint8_t id_hi, uint8_t id_lo) {
            Bytes m{type, 0, 0, 0, id_hi, id_lo, 0, 1, 'n', 'v', 'x', '!'};
            nvx::test::FixChecksum(&m);
            return m;
        };
        // Differs from the socket's identifier 0x1234 in the last bit only, so a filter comparing
        // just the high byte would let it in.
        const Bytes others = reply(0, 0x12, 0x35);
        const Bytes own = reply(0, 0x12, 0x34);
        const Bytes info = reply(16, 0x43, 0x21);  // not an echo reply: passes
        for (const Bytes* m : {&others, &own, &others, &info})
            ASSERT_TRUE(nvx::test::SendIcmp(kStranger, kLoopback, *m));
        std::vector<Bytes> queued;
        // One round for each message sent, so an unwanted one would be collected too. When the
        // filter works, the third round ends the loop after 500 ms of silence.
        for (int i = 0; i < 4; ++i) {
            NVX_fd_set rd;
            NVX_FD_ZERO(&rd);
            NVX_FD_SET(s, &rd);
            if (nvx::os::SelectMs(&rd, nullptr, nullptr, 500) <= 0) break;
            uint8_t buf[256];
            const int n = NVX_recvfrom(s, buf, sizeof buf, 0, nullptr, nullptr);
            // A raw IPv4 socket delivers the IP header as well, 20 bytes when it has no options;
            // the ICMP message starts after it.
            ASSERT_GT(n, 20);
            queued.emplace_back(buf + 20, buf + n);
        }
        NVX_closesocket(s);
        EXPECT_EQ(queued, (std::vector<Bytes>{own, info}));
    });
}

TEST_F(IcmpProbeTest, ADeviceThatIgnoresEchoIsDownEvenIfItWouldAnswerSnmp) {
    InPrivateNetwork(false, [] {
        // Would answer an SNMP request on the loopback, so a probe that fell back to SNMP would
        // report the target up.
        nvx::test::ScriptedAgent agent([](int, const nvx::test::Arrival&) {
            return std::vector<nvx::test::Answer>{{0, nvx::test::SnmpErrorResponse("public", 0)}};
        });
        ASSERT_EQ(agent.error(), "");
        uint32_t elapsed = kUntouched;
        // The target is the prober's own address, so the probe's raw socket also receives the echo
        // request it sent. That must not pass for an answer.
        EXPECT_EQ(NVX_ping("127.0.0.1", nullptr, 2, 300, &elapsed), -1)
            << "ended on its own request, or asked SNMP";
        EXPECT_TRUE(agent.Arrivals().empty());
        EXPECT_EQ(elapsed, kUntouched);
    });
}

// The counters start at 0 when the library is loaded: the first probe of a process
// carries 00 01 / 00 01 and the next 00 02 / 00 02. The test runs itself again as a
// new program inside a namespace of its own, where nothing has probed yet.
constexpr char kFreshProcess[] = "NVX_TEST_FRESH_PROCESS";

TEST_F(IcmpProbeTest, TheFirstProbeOfAProcessCarriesOne) {
    // Taken in the program started by execv below, which already runs in the private namespace
    // with echo answering on.
    if (getenv(kFreshProcess)) {
        RequestLog log(kLoopback, 2, 3000);
        EXPECT_EQ(NVX_ping("127.0.0.1", nullptr, 1, 1000, nullptr), 0);
        EXPECT_EQ(NVX_ping("127.0.0.1", nullptr, 1, 1000, nullptr), 0);
        const std::vector<SeenIcmp> seen = log.Get();
        ASSERT_EQ(seen.size(), 2u);
        // Bytes 4 to 7 hold the identifier and the sequence, high byte first.
        EXPECT_EQ(Bytes(seen[0].message.begin() + 4, seen[0].message.begin() + 8),
                  (Bytes{0, 1, 0, 1}));
        EXPECT_EQ(Bytes(seen[1].message.begin() + 4, seen[1].message.begin() + 8),
                  (Bytes{0, 2, 0, 2}));
        return;
    }
    InPrivateNetwork(true, [] {
        // Must be set before execv, which passes the environment on. Without it the new program
        // would take this same path and start itself again without end.
        setenv(kFreshProcess, "1", 1);
        const char* argv[] = {"probes_test",
                              "--gtest_filter=IcmpProbeTest.TheFirstProbeOfAProcessCarriesOne",
                              nullptr};
        // Replacing the program loads the library anew and so resets its counters, which a fork
        // alone would carry over; the namespace stays the same. On success execv does not return,
        // so the next line is reached only when it fails.
        execv("/proc/self/exe", const_cast<char* const*>(argv));
        ADD_FAILURE() << "cannot run the test program again";
    });
}

}  // namespace
