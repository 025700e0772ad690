// NVX_ProbeListEx: the records the caller sizes, the probe the caller picks, time-outs
// of any size, rounds with their counts, and a stop with placeholder targets.
#include <malloc.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frame/platform.h"
#include "nvx.h"
#include "posix_private_net.h"
#include "snmp_agent.h"
#include "support/local_host_fake.h"
#include "support/posix_netns.h"
#include "support/started_library.h"
#include "support/temp_registry.h"
#include "support/timing.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtimes' count of what is allocated and not yet freed.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using nvx::test::InPrivateNetwork;

NVX_ProbeListOptions ExOptions(int32_t tries, uint32_t timeout_ms) {
    NVX_ProbeListOptions o{};
    o.size = sizeof o;
    o.tries = tries;
    o.timeout_ms = timeout_ms;
    return o;
}

std::vector<const char*> View(const std::vector<std::string>& texts) {
    std::vector<const char*> v;
    for (const std::string& t : texts) v.push_back(t.c_str());
    return v;
}

std::vector<NVX_ProbeResultEx> ProbeEx(const std::vector<std::string>& texts,
                                       const NVX_ProbeListOptions& o, int* up) {
    std::vector<NVX_ProbeResultEx> results(texts.size());
    const std::vector<const char*> v = View(texts);
    *up = NVX_ProbeListEx(v.data(), static_cast<int32_t>(v.size()), &o, results.data(),
                          sizeof(NVX_ProbeResultEx));
    return results;
}

class ListProbeExTest : public nvx::test::StartedLibraryTest {};

// Every kind of entry gets the same status and probe from both calls; the extended
// record adds the address probed, its kind, and the answer in microseconds.
TEST_F(ListProbeExTest, TheExtendedRecordAgreesWithTheOldOneAndTellsMore) {
    InPrivateNetwork(true, [] {
        const std::vector<std::string> texts = {"127.0.0.1", "localhost", "10.1.2.300", "",
                                                "00000001.0000C0A80001"};
        std::vector<NVX_ProbeResult> old(texts.size());
        const std::vector<const char*> v = View(texts);
        NVX_ProbeOptions oo{};
        oo.tries = 1;
        oo.timeout_ms = 300;
        const int old_up = NVX_ProbeList(v.data(), 5, &oo, old.data());
        int up = 0;
        const std::vector<NVX_ProbeResultEx> ex = ProbeEx(texts, ExOptions(1, 300), &up);
        EXPECT_EQ(up, old_up);
        EXPECT_EQ(up, 2);
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(ex[i].status, old[i].status) << texts[i];
            EXPECT_EQ(ex[i].probe, old[i].probe) << texts[i];
            EXPECT_EQ(ex[i].round, 0) << texts[i];
        }
        struct Want {
            int32_t kind;
            const char* address;
        } want[] = {{NVX_ADDRESS_IPV4, "127.0.0.1"},
                    {NVX_ADDRESS_IPV4, "127.0.0.1"},
                    {NVX_ADDRESS_NONE, ""},
                    {NVX_ADDRESS_NONE, ""},
                    {NVX_ADDRESS_IPX, "00000001.0000C0A80001"}};
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(ex[i].address_kind, want[i].kind) << texts[i];
            EXPECT_STREQ(ex[i].address, want[i].address) << texts[i];
        }
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_GT(ex[i].elapsed_us, 0u) << "a loopback answer takes some microseconds";
            EXPECT_LT(ex[i].elapsed_us, 300000u);
            EXPECT_EQ(ex[i].sent, 1u);
            EXPECT_EQ(ex[i].received, 1u);
            EXPECT_EQ(ex[i].min_us, ex[i].elapsed_us);
            EXPECT_EQ(ex[i].max_us, ex[i].elapsed_us);
            EXPECT_DOUBLE_EQ(ex[i].mean_us, static_cast<double>(ex[i].elapsed_us));
            EXPECT_DOUBLE_EQ(ex[i].stddev_us, 0.0);
        }
        EXPECT_EQ(ex[2].status, NVX_PROBE_BAD_ADDRESS);
        EXPECT_EQ(ex[2].probe, NVX_PROBE_NONE);
        EXPECT_EQ(ex[2].sent, 0u);
    });
}

// A caller built with a shorter record (up to the address) gets exactly that much
// written per target; shorter records and options, and unknown choices, are refused.
TEST_F(ListProbeExTest, RecordsAndOptionsOfTheCallersSizeOnly) {
    InPrivateNetwork(true, [] {
        const char* targets[] = {"127.0.0.1", "127.0.0.2"};
        const size_t short_size = offsetof(NVX_ProbeResultEx, address) + 64;
        std::vector<unsigned char> buf(short_size * 2 + 16, 0xAB);
        NVX_ProbeListOptions o = ExOptions(1, 300);
        ASSERT_EQ(NVX_ProbeListEx(targets, 2, &o, reinterpret_cast<NVX_ProbeResultEx*>(buf.data()),
                                  static_cast<uint32_t>(short_size)),
                  2);
        NVX_ProbeResultEx second;
        std::memcpy(&second, buf.data() + short_size, short_size);
        EXPECT_EQ(second.status, NVX_PROBE_UP);
        EXPECT_STREQ(second.address, "127.0.0.2");
        for (size_t i = short_size * 2; i < buf.size(); ++i)
            ASSERT_EQ(buf[i], 0xAB) << "byte " << i << " past the caller's records";

        NVX_ProbeResultEx r[2];
        EXPECT_EQ(NVX_ProbeListEx(targets, 2, &o, r, static_cast<uint32_t>(short_size - 1)), -1);
        // An options record as old as NVX_ProbeOptions' fields: the rest defaults.
        NVX_ProbeListOptions old_size = o;
        old_size.size = offsetof(NVX_ProbeListOptions, probe_with);
        old_size.rounds = 5;  // past its size: not read
        EXPECT_EQ(NVX_ProbeListEx(targets, 2, &old_size, r, sizeof r[0]), 2);
        EXPECT_EQ(r[0].sent, 1u) << "one round only";
        NVX_ProbeListOptions bad = o;
        bad.size = offsetof(NVX_ProbeListOptions, in_flight);
        EXPECT_EQ(NVX_ProbeListEx(targets, 2, &bad, r, sizeof r[0]), -1);
        for (auto change : {+[](NVX_ProbeListOptions* x) { x->probe_with = 4; },
                            +[](NVX_ProbeListOptions* x) { x->probe_with = -1; },
                            +[](NVX_ProbeListOptions* x) { x->family = 4; },
                            +[](NVX_ProbeListOptions* x) { x->rounds = -2; }}) {
            bad = o;
            change(&bad);
            EXPECT_EQ(NVX_ProbeListEx(targets, 2, &bad, r, sizeof r[0]), -1);
        }
        EXPECT_EQ(NVX_ProbeListEx(targets, 2, nullptr, r, sizeof r[0]), 2);
    });
}

// Time-outs past 2^31 ms wait as long as they say: an answering device is up with
// its true time, through both calls.
TEST_F(ListProbeExTest, TimeOutsOfAnySizeLeaveAnAnsweringDeviceUp) {
    InPrivateNetwork(true, [] {
        const char* targets[] = {"127.0.0.1"};
        for (uint32_t timeout : {2147483648u, 2147483649u, 4294967295u}) {
            NVX_ProbeOptions oo{};
            oo.tries = 1;
            oo.timeout_ms = timeout;
            NVX_ProbeResult old{};
            EXPECT_EQ(NVX_ProbeList(targets, 1, &oo, &old), 1) << timeout;
            EXPECT_EQ(old.status, NVX_PROBE_UP) << timeout;
            NVX_ProbeListOptions o = ExOptions(1, timeout);
            o.interval_ms = 4294967295u;
            NVX_ProbeResultEx r{};
            EXPECT_EQ(NVX_ProbeListEx(targets, 1, &o, &r, sizeof r), 1) << timeout;
            EXPECT_EQ(r.status, NVX_PROBE_UP) << timeout;
            EXPECT_LT(r.elapsed_us, 1000000u) << timeout;
        }
    });
}

// The caller's choice of probe: against a device that drops echo requests but
// answers SNMP, ICMP alone finds it down, SNMP alone and ICMP-then-SNMP up by SNMP.
TEST_F(ListProbeExTest, TheProbeIsTheCallersChoice) {
    InPrivateNetwork(false, [] {
        nvx::test::ScriptedAgent agent(
            [](int, const nvx::test::Arrival&) { return nvx::test::ErrorAnswer(0); });
        ASSERT_EQ(agent.error(), "");
        struct Case {
            int32_t with;
            int32_t status;
            int32_t probe;
            uint32_t sent;
        } cases[] = {
            {NVX_PROBE_WITH_AUTO, NVX_PROBE_DOWN, NVX_PROBE_ICMP, 2},
            {NVX_PROBE_WITH_ICMP, NVX_PROBE_DOWN, NVX_PROBE_ICMP, 2},
            {NVX_PROBE_WITH_SNMP, NVX_PROBE_UP, NVX_PROBE_SNMP, 1},
            {NVX_PROBE_WITH_ICMP_THEN_SNMP, NVX_PROBE_UP, NVX_PROBE_SNMP, 3},
        };
        for (const Case& c : cases) {
            NVX_ProbeListOptions o = ExOptions(2, 200);
            o.probe_with = c.with;
            int up = 0;
            const auto r = ProbeEx({"127.0.0.1"}, o, &up);
            EXPECT_EQ(r[0].status, c.status) << c.with;
            EXPECT_EQ(r[0].probe, c.probe) << c.with;
            EXPECT_EQ(r[0].sent, c.sent) << c.with;
            EXPECT_EQ(up, c.status == NVX_PROBE_UP ? 1 : 0) << c.with;
        }
    });
}

// Heap bytes in use (not those a sanitizer keeps in quarantine).
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

struct RoundWatch {
    std::vector<int32_t> rounds;
    std::vector<size_t> heap;
    std::vector<std::chrono::steady_clock::time_point> at;
    NVX_ProbeStopper* stopper = nullptr;
    int32_t stop_after = -1;
    static void Call(void* ctx, int32_t round) {
        auto* w = static_cast<RoundWatch*>(ctx);
        w->rounds.push_back(round);
        w->heap.push_back(HeapInUse());
        w->at.push_back(std::chrono::steady_clock::now());
        if (round == w->stop_after) NVX_ProbeStop(w->stopper);
    }
};

// Rounds a period apart: each target's counts and times cover them all, the round
// callback comes after each, and rounds that go on until stopped take no more memory
// at their thousandth round than at their tenth.
TEST_F(ListProbeExTest, RoundsCountEveryProbeInConstantMemory) {
    InPrivateNetwork(true, [] {
        NVX_ProbeListOptions o = ExOptions(1, 200);
        o.rounds = 3;
        o.period_ms = 100;
        RoundWatch watch;
        o.round_callback = RoundWatch::Call;
        o.context = &watch;
        int up = 0;
        nvx::test::Stopwatch took;
        auto r = ProbeEx({"127.0.0.1", "10.1.2.300"}, o, &up);
        EXPECT_GE(took.ElapsedMs(), 200 - 10) << "two periods before the last round";
        EXPECT_EQ(up, 1);
        EXPECT_EQ(watch.rounds, (std::vector<int32_t>{0, 1, 2}));
        for (size_t i = 1; i < watch.at.size(); ++i)
            EXPECT_GE(watch.at[i] - watch.at[i - 1], std::chrono::milliseconds(90));
        EXPECT_EQ(r[0].round, 2);
        EXPECT_EQ(r[0].sent, 3u);
        EXPECT_EQ(r[0].received, 3u);
        EXPECT_LE(r[0].min_us, static_cast<uint64_t>(r[0].mean_us));
        EXPECT_GE(static_cast<double>(r[0].max_us), r[0].mean_us);
        EXPECT_EQ(r[1].status, NVX_PROBE_BAD_ADDRESS);
        EXPECT_EQ(r[1].round, 2);
        EXPECT_EQ(r[1].sent, 0u);
        EXPECT_EQ(r[1].received, 0u);
        EXPECT_EQ(r[1].min_us, 0u);

        std::vector<std::string> texts;
        for (int i = 0; i < 1000; ++i)
            texts.push_back("127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1));
        NVX_ProbeStopper* stopper = NVX_ProbeStopperNew();
        ASSERT_NE(stopper, nullptr);
        RoundWatch loop;
        loop.stopper = stopper;
        loop.stop_after = 999;
        NVX_ProbeListOptions forever = ExOptions(1, 1000);
        forever.rounds = -1;
        forever.stopper = stopper;
        forever.round_callback = RoundWatch::Call;
        forever.context = &loop;
        r = ProbeEx(texts, forever, &up);
        NVX_ProbeStopperFree(stopper);
        ASSERT_EQ(loop.rounds.size(), 1000u);
        EXPECT_LE(static_cast<long>(loop.heap[999]) - static_cast<long>(loop.heap[9]), 64 * 1024)
            << "heap bytes more at round 999 than at round 9";
        EXPECT_EQ(up, 1000);
        for (const NVX_ProbeResultEx& x : r) {
            ASSERT_EQ(x.sent, 1000u) << x.address;
            ASSERT_EQ(x.received, 1000u) << x.address;
        }
    });
}

int SlowCommand(const char*) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return 0;
}

// A stop while placeholder targets wait on long tries ends the call within 20 ms and
// what a host command under way takes: each target's known result is kept, the rest
// stopped.
TEST_F(ListProbeExTest, AStopWithPlaceholderTargetsEndsWithinItsBound) {
    InPrivateNetwork(false, [] {
        // The placeholder's request goes out on loopback, where nothing answers it.
        ASSERT_EQ(nvx::test::RunIp({"route", "add", "192.0.0.192/32", "dev", "lo"}), 0);
        ASSERT_EQ(NVX_cleanup(), 0);
        {
            nvx::test::TempRegistry registry;
            ASSERT_EQ(NVX_startup(), 0);
            nvx::test::LocalHostFake host("127.0.0.1");
            nvx::os::seams::SetCommandRunner(SlowCommand);
            static const uint8_t kMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
            const uint8_t* macs[] = {kMac, kMac, nullptr, nullptr};
            const char* targets[] = {"192.0.0.192", "192.0.0.192", "10.1.2.300", "127.0.0.5"};
            NVX_ProbeStopper* stopper = NVX_ProbeStopperNew();
            ASSERT_NE(stopper, nullptr);
            NVX_ProbeListOptions o = ExOptions(5, 4000);
            o.macs = macs;
            o.stopper = stopper;
            std::thread stop_later([stopper] {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                NVX_ProbeStop(stopper);
            });
            nvx::test::Stopwatch watch;
            NVX_ProbeResultEx r[4];
            NVX_ProbeListEx(targets, 4, &o, r, sizeof r[0]);
            const long long took = watch.ElapsedMs();
            stop_later.join();
            nvx::os::seams::SetCommandRunner(nullptr);
            NVX_ProbeStopperFree(stopper);
            EXPECT_LT(took, 400 + 20 + 2 * 50 + 100) << "the stop, its check, commands, slack";
            EXPECT_EQ(r[0].status, NVX_PROBE_STOPPED) << "cut short";
            EXPECT_EQ(r[0].probe, NVX_PROBE_ICMP);
            EXPECT_EQ(r[1].status, NVX_PROBE_STOPPED) << "never probed";
            EXPECT_EQ(r[1].probe, NVX_PROBE_NONE);
            EXPECT_EQ(r[2].status, NVX_PROBE_BAD_ADDRESS) << "known before the stop: kept";
            EXPECT_EQ(r[3].status, NVX_PROBE_STOPPED);
            EXPECT_EQ(r[3].probe, NVX_PROBE_ICMP);
            NVX_cleanup();
        }
        ASSERT_EQ(NVX_startup(), 0);
    });
}

}  // namespace
