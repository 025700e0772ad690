// The list probe against a fleet in network namespaces (posix_fleet_lab.h) and
// against scripted devices on a private loopback.
#include <grp.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frame/alloc.h"
#include "frame/platform.h"
#include "nvx.h"
#include "posix_fleet_lab.h"
#include "posix_icmp_lab.h"
#include "posix_private_net.h"
#include "posix_snmp_lab.h"
#include "probes/list_lanes.h"
#include "support/local_host_fake.h"
#include "support/posix_descriptor_check.h"
#include "support/posix_process.h"
#include "support/started_library.h"
#include "support/temp_registry.h"
#include "support/timing.h"

namespace {

using nvx::test::Bytes;
using nvx::test::FleetLab;
using nvx::test::InPrivateNetwork;
using nvx::test::SeenIcmp;

// The texts of a list and room for its results.
struct List {
    std::vector<std::string> texts;
    std::vector<NVX_ProbeResult> results;
    std::vector<const char*> View() const {
        std::vector<const char*> v;
        for (const std::string& t : texts) v.push_back(t.c_str());
        return v;
    }
    int Probe(const NVX_ProbeOptions& options) {
        results.assign(texts.size(), NVX_ProbeResult{-1, -1, 0, 0});
        const std::vector<const char*> v = View();
        return NVX_ProbeList(v.data(), static_cast<int32_t>(v.size()), &options, results.data());
    }
    size_t Count(int32_t status) const {
        size_t n = 0;
        for (const NVX_ProbeResult& r : results) n += r.status == status;
        return n;
    }
};

NVX_ProbeOptions Options(int32_t tries, uint32_t timeout_ms) {
    NVX_ProbeOptions o{};
    o.tries = tries;
    o.timeout_ms = timeout_ms;
    return o;
}

class ListProbeFleetTest : public nvx::test::FleetLabTest {};

// Every answering device up and every silent one down, whatever the length of the
// list, in the time of its tries plus what sending the list takes.
TEST_F(ListProbeFleetTest, ListsOfEverySizeEndAfterTheirTriesWithEveryDeviceRight) {
    InProber([] {
        struct Case {
            uint32_t size;
            bool answering;
            int32_t tries;
            long long limit_ms;  // tries x 500 ms, the sending and a slack
        } cases[] = {
            {1, true, 1, 1000},     {1, false, 1, 1000},    {1000, true, 1, 1000},
            {1000, false, 2, 1600}, {65536, true, 1, 3000}, {65536, false, 1, 3000},
        };
        for (const Case& c : cases) {
            List list;
            for (uint32_t i = 0; i < c.size; ++i)
                list.texts.push_back(c.answering ? FleetLab::Answering(i) : FleetLab::Silent(i));
            const std::string what =
                std::to_string(c.size) + (c.answering ? " answering" : " silent");
            nvx::test::Stopwatch watch;
            const int up = list.Probe(Options(c.tries, 500));
            const long long took = watch.ElapsedMs();
            EXPECT_EQ(up, c.answering ? static_cast<int>(c.size) : 0) << what;
            EXPECT_EQ(list.Count(c.answering ? NVX_PROBE_UP : NVX_PROBE_DOWN), c.size) << what;
            EXPECT_LT(took, c.limit_ms) << what;
            if (!c.answering) {
                EXPECT_GE(took, 500 * c.tries - 20) << what;
            }
            for (const NVX_ProbeResult& r : list.results) {
                EXPECT_EQ(r.probe, NVX_PROBE_ICMP) << what;
                if (r.probe != NVX_PROBE_ICMP) break;
            }
        }
    });
}

// Two lists of one process and a third in another process, all at once and as fast
// as the host sends: every raw socket sees every reply, none may lose its own.
TEST_F(ListProbeFleetTest, ListsRunningAtOnceInOneAndAnotherProcessLoseNoReply) {
    InProber([] {
        constexpr uint32_t kEach = 20000;
        auto probe = [](uint32_t first) {
            List list;
            for (uint32_t i = first; i < first + kEach; ++i)
                list.texts.push_back(FleetLab::Answering(i));
            return list.Probe(Options(1, 2000));
        };
        // The other process is forked before this one's lists start their threads: a
        // child forked while other threads hold locks (the allocator's, a sanitizer's)
        // can hang in its first thread start.
        int forked[2];
        ASSERT_EQ(pipe(forked), 0);
        int other = -1;
        std::thread other_process([&] {
            other = nvx::test::RunInChildProcess(
                [&] {
                    const char c = 1;
                    if (write(forked[1], &c, 1) != 1) return 2;
                    return probe(2 * kEach) == static_cast<int>(kEach) ? 0 : 1;
                },
                20000);
            close(forked[1]);  // so that the read below ends even if no child ran
        });
        char c = 0;
        const bool child_started = read(forked[0], &c, 1) == 1;
        close(forked[0]);
        if (!child_started) {
            other_process.join();
            FAIL() << "the other process did not start";
        }
        int first = 0, second = 0;
        std::thread a([&] { first = probe(0); });
        std::thread b([&] { second = probe(kEach); });
        a.join();
        b.join();
        other_process.join();
        EXPECT_EQ(first, static_cast<int>(kEach));
        EXPECT_EQ(second, static_cast<int>(kEach));
        EXPECT_EQ(other, 0) << "the other process found devices down";
    });
}

// Answering, silent and unusable targets interleaved, and the status each must get.
void MixList(List* list, std::vector<int32_t>* expected) {
    for (uint32_t i = 0; i < 3000; ++i) {
        switch (i % 4) {
            case 0:
                list->texts.push_back(FleetLab::Answering(i * 7));
                expected->push_back(NVX_PROBE_UP);
                break;
            case 1:
                list->texts.push_back(FleetLab::Silent(i * 5));
                expected->push_back(NVX_PROBE_DOWN);
                break;
            case 2:
                list->texts.push_back(i % 8 == 2 ? "localhost" : "10.201.300.1");
                expected->push_back(i % 8 == 2 ? NVX_PROBE_UP : NVX_PROBE_BAD_ADDRESS);
                break;
            default:
                list->texts.push_back(FleetLab::Answering(65535 - i));
                expected->push_back(NVX_PROBE_UP);
        }
    }
}

// What the callback was handed: how often each target, whether each record was the
// target's own result, and whether two calls ever overlapped.
struct Seen {
    explicit Seen(const List& list) : calls(list.texts.size(), 0), results(&list.results) {}
    std::vector<int> calls;
    const std::vector<NVX_ProbeResult>* results;
    bool same = true;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool>* stop = nullptr;  // set at the stop_at-th call when given
    int stop_at = 0;
    int total = 0;

    static void Call(void* ctx, int32_t index, const NVX_ProbeResult* r) {
        auto* s = static_cast<Seen*>(ctx);
        if (s->inside.fetch_add(1) != 0) s->overlapped = true;
        if (index >= 0 && static_cast<size_t>(index) < s->calls.size()) {
            s->calls[index]++;
            s->same = s->same && r == &(*s->results)[index];
        } else {
            s->same = false;
        }
        if (++s->total == s->stop_at && s->stop) s->stop->store(true);
        std::this_thread::yield();  // room for an overlapping call to show
        s->inside.fetch_sub(1);
    }
    void ExpectEachOnceWith(const List& list, const std::vector<int32_t>& expected,
                            const std::string& what) const {
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(list.results[i].status, expected[i]) << what << ": " << list.texts[i];
            EXPECT_EQ(calls[i], 1) << what << ": " << list.texts[i];
        }
        EXPECT_TRUE(same) << what << ": the callback was handed another record than the result";
        EXPECT_FALSE(overlapped) << what << ": two calls of the callback overlapped";
    }
};

// Answering, silent and unusable targets interleaved: each result stays with its
// target, and the callback hands each one over once.
TEST_F(ListProbeFleetTest, AMixedListKeepsEachResultWithItsTarget) {
    InProber([] {
        List list;
        std::vector<int32_t> expected;
        MixList(&list, &expected);
        Seen seen(list);
        NVX_ProbeOptions o = Options(2, 400);
        o.context = &seen;
        o.callback = Seen::Call;
        list.Probe(o);
        seen.ExpectEachOnceWith(list, expected, "one call");
    });
}

// The engine's round results of a list, handed to Seen as NVX_ProbeList would.
struct LaneList {
    List* list;
    Seen* seen;
    std::vector<nvx::RoundResult> round;

    void Copy(int32_t i) {
        const nvx::RoundResult& r = round[i];
        list->results[i] =
            NVX_ProbeResult{r.status, r.probe, static_cast<uint32_t>(r.elapsed_us / 1000), r.error};
    }
    static void Report(void* self, int32_t i) {
        auto* l = static_cast<LaneList*>(self);
        l->Copy(i);
        Seen::Call(l->seen, i, &l->list->results[i]);
    }
};

// The run of a list for lanes lanes, with two tries of 400 ms.
int RunInLanes(List* list, Seen* seen, const std::atomic<bool>* stop, int lanes) {
    list->results.assign(list->texts.size(), NVX_ProbeResult{-1, -1, 0, 0});
    LaneList lane_list{list, seen, std::vector<nvx::RoundResult>(list->texts.size())};
    const std::vector<const char*> v = list->View();
    nvx::ListRun run{};
    run.texts = v.data();
    run.count = static_cast<int32_t>(v.size());
    run.tries = 2;
    run.timeout_us = 400000;
    run.community = "public";
    run.report = LaneList::Report;
    run.context = &lane_list;
    run.stop = stop;
    run.results = lane_list.round.data();
    const int up = nvx::RunListInLanes(run, lanes);
    for (int32_t i = 0; i < run.count; ++i) lane_list.Copy(i);
    return up;
}

// A list cut into lanes, evenly or not, each sent from its own thread: every result
// stays with its target, the count is the whole list's, and the callback is called
// once per target, one call at a time.
TEST_F(ListProbeFleetTest, AListCutIntoLanesKeepsEachResultWithItsTarget) {
    InProber([] {
        for (int lanes : {2, 3, 8, 16}) {
            List list;
            std::vector<int32_t> expected;
            MixList(&list, &expected);
            Seen seen(list);
            const std::atomic<bool> never{false};
            const int up = RunInLanes(&list, &seen, &never, lanes);
            const std::string what = std::to_string(lanes) + " lanes";
            EXPECT_EQ(up, std::count(expected.begin(), expected.end(), NVX_PROBE_UP)) << what;
            seen.ExpectEachOnceWith(list, expected, what);
        }
    });
}

// A callback that stops ends every lane: the rest is marked stopped, each result
// known was handed over once, and only a lane already handing one over adds it.
TEST_F(ListProbeFleetTest, AStopEndsEveryLane) {
    InProber([] {
        constexpr int kLanes = 4;
        List list;
        for (uint32_t i = 0; i < 4000; ++i)
            list.texts.push_back(i % 2 ? FleetLab::Answering(i) : FleetLab::Silent(i));
        std::atomic<bool> stop{false};
        Seen seen(list);
        seen.stop = &stop;
        seen.stop_at = 10;
        const int up = RunInLanes(&list, &seen, &stop, kLanes);
        EXPECT_GE(seen.total, 10);
        EXPECT_LT(seen.total, 10 + kLanes);
        EXPECT_EQ(up, static_cast<int>(list.Count(NVX_PROBE_UP)));
        EXPECT_EQ(list.Count(NVX_PROBE_STOPPED) + static_cast<size_t>(seen.total), 4000u);
        for (size_t i = 0; i < list.texts.size(); ++i)
            EXPECT_EQ(seen.calls[i], list.results[i].status == NVX_PROBE_STOPPED ? 0 : 1)
                << list.texts[i];
        EXPECT_FALSE(seen.overlapped);
    });
}

// A lane that runs out of memory has written no result for its slice: the call then
// fails as a whole rather than count the other lanes' answers as the list's. Each
// allocation of the run fails in turn (in whichever lane makes it).
TEST_F(ListProbeFleetTest, ALaneOutOfMemoryFailsTheWholeCall) {
    InProber([] {
        int failed_calls = 0;
        for (long n = 1; n <= 40; ++n) {
            List list;
            for (uint32_t i = 0; i < 64; ++i) list.texts.push_back(FleetLab::Answering(i));
            Seen seen(list);
            const std::atomic<bool> never{false};
            nvx::testing::FailAllocation(n);
            const int up = RunInLanes(&list, &seen, &never, 4);
            nvx::testing::FailAllocation(0);
            if (up < 0) {
                ++failed_calls;
                continue;
            }
            EXPECT_EQ(up, 64) << "allocation " << n;
            EXPECT_EQ(list.Count(NVX_PROBE_UP), 64u) << "allocation " << n;
        }
        EXPECT_GT(failed_calls, 0);
    });
}

class ListProbeDeviceTest : public nvx::test::StartedLibraryTest {};

const uint32_t kDevice = nvx::test::Ipv4Net(127, 0, 0, 9);
const uint32_t kStranger = nvx::test::Ipv4Net(127, 0, 0, 2);

Bytes Refreshed(Bytes m) {
    nvx::test::FixChecksum(&m);
    return m;
}

// What comes back from a device decides nothing unless it is the echo reply to this
// list's request, from the target, before the target's last deadline.
TEST_F(ListProbeDeviceTest, OnlyTheTargetsOwnTimelyReplyCounts) {
    InPrivateNetwork(false, [] {
        using Shape = nvx::test::ScriptedEchoDevice::Shape;
        auto reply = [](std::function<void(Bytes*)> change) -> Shape {
            return [change](int, const SeenIcmp& r) {
                Bytes m = nvx::test::EchoReplyTo(r.message);
                change(&m);
                return std::optional<Bytes>(Refreshed(m));
            };
        };
        struct Case {
            const char* what;
            Shape shape;
            int delay_ms;
            int32_t status;
        } cases[] = {
            {"its own reply", reply([](Bytes*) {}), 50, NVX_PROBE_UP},
            {"a reply with another identifier", reply([](Bytes* m) { (*m)[4] ^= 0x40; }), 50,
             NVX_PROBE_DOWN},
            {"a reply naming another target", reply([](Bytes* m) { (*m)[8] ^= 0x01; }), 50,
             NVX_PROBE_DOWN},
            {"a reply with another sequence", reply([](Bytes* m) { (*m)[7] ^= 0x01; }), 50,
             NVX_PROBE_DOWN},
            {"an ICMP error about the request",
             [](int, const SeenIcmp& r) {
                 Bytes m{3, 1, 0, 0, 0, 0, 0, 0};
                 m.insert(m.end(), r.message.begin(), r.message.end());
                 return std::optional<Bytes>(Refreshed(m));
             },
             50, NVX_PROBE_DOWN},
            {"its own reply after the deadline", reply([](Bytes*) {}), 600, NVX_PROBE_DOWN},
        };
        for (const Case& c : cases) {
            nvx::test::ScriptedEchoDevice device(kDevice, c.delay_ms, c.shape);
            List list;
            list.texts = {"127.0.0.9"};
            int calls = 0;
            NVX_ProbeOptions o = Options(1, 300);
            o.context = &calls;
            o.callback = [](void* ctx, int32_t, const NVX_ProbeResult*) {
                ++*static_cast<int*>(ctx);
            };
            list.Probe(o);
            EXPECT_EQ(list.results[0].status, c.status) << c.what;
            EXPECT_EQ(calls, 1) << c.what;
            if (c.delay_ms > 300) std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
    });
}

// An answer that comes after its try's deadline, while the next try waits for its
// turn to be sent, still counts: the target is up once, and no further try goes out.
TEST_F(ListProbeDeviceTest, ALateAnswerWhileTheNextTryWaitsEndsTheTarget) {
    InPrivateNetwork(false, [] {
        nvx::test::ScriptedEchoDevice device(kDevice, 250, [](int index, const SeenIcmp& r) {
            if (index > 0) return std::optional<Bytes>();
            return std::optional<Bytes>(nvx::test::EchoReplyTo(r.message));
        });
        List list;
        list.texts = {"127.0.0.9", "127.0.0.10"};
        std::vector<int> calls(2, 0);
        NVX_ProbeOptions o = Options(2, 200);
        o.interval_ms = 300;  // the retry of the first waits behind the pacing
        o.context = &calls;
        o.callback = [](void* ctx, int32_t i, const NVX_ProbeResult*) {
            (*static_cast<std::vector<int>*>(ctx))[i]++;
        };
        EXPECT_EQ(list.Probe(o), 1);
        EXPECT_EQ(list.results[0].status, NVX_PROBE_UP);
        EXPECT_EQ(list.results[1].status, NVX_PROBE_DOWN);
        EXPECT_EQ(calls, (std::vector<int>{1, 1}));
        EXPECT_EQ(device.requests(), 1) << "a try went out after the target had answered";
    });
}

// The same reply twice, and strangers' echo replies all the while: one result, on
// time.
TEST_F(ListProbeDeviceTest, DuplicateRepliesAndStrangersLeaveOneResult) {
    InPrivateNetwork(false, [] {
        auto echo = [](int, const SeenIcmp& r) {
            return std::optional<Bytes>(nvx::test::EchoReplyTo(r.message));
        };
        nvx::test::ScriptedEchoDevice first(kDevice, 100, echo);
        nvx::test::ScriptedEchoDevice second(kDevice, 120, echo);
        nvx::test::ForeignIcmpSource noise(kStranger, nvx::test::Ipv4Net(127, 0, 0, 1), 5);
        List list;
        list.texts = {"127.0.0.9", "127.0.0.10"};
        std::vector<int> calls(2, 0);
        NVX_ProbeOptions o = Options(1, 500);
        o.context = &calls;
        o.callback = [](void* ctx, int32_t i, const NVX_ProbeResult*) {
            (*static_cast<std::vector<int>*>(ctx))[i]++;
        };
        EXPECT_EQ(list.Probe(o), 1);
        EXPECT_EQ(list.results[0].status, NVX_PROBE_UP);
        EXPECT_GE(list.results[0].elapsed_ms, 90u);
        EXPECT_LT(list.results[0].elapsed_ms, 400u);
        EXPECT_EQ(list.results[1].status, NVX_PROBE_DOWN);
        EXPECT_EQ(calls, (std::vector<int>{1, 1}));
        EXPECT_GT(noise.sent(), 10);
    });
}

// A list of which no entry can be used sends nothing and leaves nothing open.
TEST_F(ListProbeDeviceTest, ABadListSendsNothing) {
    InPrivateNetwork(true, [] {
        nvx::test::IcmpWatcher watcher;
        ASSERT_TRUE(watcher.ok());
        List list;
        list.texts = {"", "10.1.2", "1.2.3.999", "-x"};
        {
            nvx::test::NoDescriptorLeak check("a list of bad entries");
            EXPECT_EQ(list.Probe(Options(1, 200)), -1);
        }
        EXPECT_EQ(list.Count(NVX_PROBE_BAD_ADDRESS), 4u);
        EXPECT_TRUE(watcher.Requests(0, 1, 300).empty());
    });
}

struct StopAt {
    NVX_ProbeStopper* stopper;
    int after;
    int calls = 0;
};

// Stopping from another thread ends the call at once, with what was not known yet
// marked stopped, and no socket left open; a callback that stops is obeyed at once.
TEST_F(ListProbeDeviceTest, StoppingFromAnotherThreadEndsTheCallPromptly) {
    InPrivateNetwork(false, [] {
        NVX_ProbeStopper* stopper = NVX_ProbeStopperNew();
        ASSERT_NE(stopper, nullptr);
        {
            nvx::test::NoDescriptorLeak check("a stopped list");
            List silent;  // echo answering is off: all of 127/8 is silent here
            for (int i = 0; i < 2000; ++i)
                silent.texts.push_back("127.0." + std::to_string(i / 250 + 1) + "." +
                                       std::to_string(i % 250 + 1));
            NVX_ProbeOptions o = Options(3, 5000);
            o.stopper = stopper;
            std::thread stop_later([stopper] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                NVX_ProbeStop(stopper);
            });
            nvx::test::Stopwatch watch;
            silent.Probe(o);
            const long long took = watch.ElapsedMs();
            stop_later.join();
            EXPECT_LT(took, 1000);
            EXPECT_EQ(silent.Count(NVX_PROBE_STOPPED), 2000u);
        }
        NVX_ProbeStopperFree(stopper);
    });
}

TEST_F(ListProbeDeviceTest, ACallbackThatStopsIsObeyedAtOnce) {
    InPrivateNetwork(true, [] {
        NVX_ProbeStopper* stopper = NVX_ProbeStopperNew();
        ASSERT_NE(stopper, nullptr);
        List answering;
        for (int i = 0; i < 500; ++i)
            answering.texts.push_back("127.0.2." + std::to_string(i % 250 + 1));
        StopAt at{stopper, 10};
        NVX_ProbeOptions o = Options(1, 2000);
        o.stopper = stopper;
        o.context = &at;
        o.callback = [](void* ctx, int32_t, const NVX_ProbeResult*) {
            auto* a = static_cast<StopAt*>(ctx);
            if (++a->calls == a->after) NVX_ProbeStop(a->stopper);
        };
        EXPECT_EQ(answering.Probe(o), 10);
        EXPECT_EQ(at.calls, 10);
        EXPECT_EQ(answering.Count(NVX_PROBE_UP), 10u);
        EXPECT_EQ(answering.Count(NVX_PROBE_STOPPED), 490u);
        NVX_ProbeStopperFree(stopper);
    });
}

int SlowCommand(const char*) {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    return 0;
}

// A placeholder target runs the host's commands (here slow ones) under the library
// lock before its send; the rest of the list is known long before it.
TEST_F(ListProbeDeviceTest, APlaceholderTargetDoesNotHoldUpTheRest) {
    InPrivateNetwork(true, [] {
        ASSERT_EQ(NVX_cleanup(), 0);
        {
            nvx::test::TempRegistry registry;  // no switches set: the commands may run
            ASSERT_EQ(NVX_startup(), 0);
            nvx::test::LocalHostFake host("127.0.0.1");
            nvx::os::seams::SetCommandRunner(SlowCommand);
            static const uint8_t kMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
            const uint8_t* macs[] = {kMac, nullptr, nullptr};
            List list;
            list.texts = {"192.0.0.192", "127.0.0.1", "127.0.0.2"};
            struct Order {
                nvx::test::Stopwatch watch;
                std::vector<std::pair<int32_t, long long>> seen;
            } order;
            NVX_ProbeOptions o = Options(1, 300);
            o.macs = macs;
            o.context = &order;
            o.callback = [](void* ctx, int32_t i, const NVX_ProbeResult*) {
                auto* ord = static_cast<Order*>(ctx);
                ord->seen.emplace_back(i, ord->watch.ElapsedMs());
            };
            EXPECT_EQ(list.Probe(o), 2);
            nvx::os::seams::SetCommandRunner(nullptr);
            ASSERT_EQ(order.seen.size(), 3u);
            EXPECT_EQ(order.seen[2].first, 0) << "the placeholder came before the others";
            EXPECT_LT(order.seen[1].second, 600) << "the others waited for the commands";
            EXPECT_GE(order.seen[2].second, 1300) << "both commands ran before the send";
            EXPECT_EQ(list.results[0].probe, NVX_PROBE_ICMP);
            NVX_cleanup();
        }
        ASSERT_EQ(NVX_startup(), 0);
    });
}

using nvx::test::BecomeNobody;
using nvx::test::SetPingGroups;

// Probes 127.0.0.1 as the unprivileged user: 0 with the probe that ran, else a
// number saying what went wrong.
int ProbeAsNobody(int32_t want_probe) {
    return nvx::test::RunInChildProcess(
        [want_probe] {
            if (!BecomeNobody()) return 10;
            if (NVX_socket(2, 3, 1) != NVX_INVALID_SOCKET) return 11;
            const char* targets[] = {"127.0.0.1"};
            NVX_ProbeResult r{};
            NVX_ProbeOptions o = Options(2, 1000);
            if (NVX_ProbeList(targets, 1, &o, &r) != 1) return 12;
            return r.probe == want_probe ? 0 : 13;
        },
        10000);
}

// Without raw sockets: ICMP by datagram socket where the namespace lets this user
// open one, SNMP to the system's agent where it does not.
TEST_F(ListProbeDeviceTest, WithoutPrivilegeICMPDatagramSocketsThenSnmp) {
    InPrivateNetwork(true, [] {
        const char* kWhy =
            "10: could not drop root, 11: raw socket still allowed, "
            "12: not up, 13: another probe ran";
        ASSERT_TRUE(SetPingGroups("0 2147483647"));
        EXPECT_EQ(ProbeAsNobody(NVX_PROBE_ICMP), 0) << kWhy;
        ASSERT_TRUE(SetPingGroups("1 0"));
        if (access(nvx::test::kSnmpdProgram, X_OK) != 0) {
            GTEST_SKIP() << "snmpd is not installed (Debian package snmpd; scripts/test.sh "
                            "installs it)";
        }
        nvx::test::Snmpd snmpd;
        ASSERT_EQ(snmpd.error(), "");
        EXPECT_EQ(ProbeAsNobody(NVX_PROBE_SNMP), 0) << kWhy;
    });
}

}  // namespace
