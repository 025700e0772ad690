// The list probe's answers to input it cannot use, and names resolved side by side.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "frame/platform.h"
#include "nvx.h"
#include "support/host_record.h"
#include "support/started_library.h"

namespace {

const NVX_ProbeResult kUntouched{77, 77, 77, 77};

bool Untouched(const NVX_ProbeResult& r) {
    return r.status == 77 && r.probe == 77 && r.elapsed_ms == 77 && r.error == 77;
}

TEST(ListProbeCall, BeforeStartUpNothingRuns) {
    const char* targets[] = {"127.0.0.1"};
    NVX_ProbeResult results[1] = {kUntouched};
    EXPECT_EQ(NVX_ProbeList(targets, 1, nullptr, results), -1);
    EXPECT_TRUE(Untouched(results[0]));
}

class ListProbeInputTest : public nvx::test::StartedLibraryTest {};

// A call that cannot run fails with -1 and leaves the results alone.
TEST_F(ListProbeInputTest, CallsThatCannotRunFailAndWriteNothing) {
    const char* one[] = {"127.0.0.1"};
    const std::string long_community(102, 'c');
    struct Case {
        const char* what;
        const char* const* targets;
        int32_t count;
        int32_t tries;
        const char* community;
        bool results;
    } cases[] = {
        {"a null list", nullptr, 1, 1, nullptr, true},
        {"a negative count", one, -1, 1, nullptr, true},
        {"null results", one, 1, 1, nullptr, false},
        {"negative tries", one, 1, -1, nullptr, true},
        {"a community over 101 bytes", one, 1, 1, long_community.c_str(), true},
    };
    for (const Case& c : cases) {
        NVX_ProbeResult results[1] = {kUntouched};
        NVX_ProbeOptions o{};
        o.tries = c.tries;
        o.timeout_ms = 100;
        o.community = c.community;
        EXPECT_EQ(NVX_ProbeList(c.targets, c.count, &o, c.results ? results : nullptr), -1)
            << c.what;
        EXPECT_TRUE(Untouched(results[0])) << c.what;
    }
    NVX_ProbeResult none[1] = {kUntouched};
    EXPECT_EQ(NVX_ProbeList(one, 0, nullptr, none), 0) << "an empty list";
    EXPECT_TRUE(Untouched(none[0]));
}

struct Calls {
    std::vector<int> per_target;
};

void Count(void* context, int32_t index, const NVX_ProbeResult*) {
    static_cast<Calls*>(context)->per_target.at(static_cast<size_t>(index))++;
}

// A list of which no entry can be probed: -1, and every target says why, once.
TEST_F(ListProbeInputTest, AListOfBadEntriesFailsWithAReasonForEach) {
    const char* targets[] = {
        nullptr, "", "10.1.2", "1.2.3.999", "FFFFFFFF.000000000001", "-not-a-name", "10.1.2.3.4"};
    constexpr size_t kCount = sizeof targets / sizeof targets[0];
    NVX_ProbeResult results[kCount];
    for (NVX_ProbeResult& r : results) r = kUntouched;
    Calls calls{std::vector<int>(kCount, 0)};
    NVX_ProbeOptions o{};
    o.timeout_ms = 100;
    o.callback = Count;
    o.context = &calls;
    EXPECT_EQ(NVX_ProbeList(targets, kCount, &o, results), -1);
    for (size_t i = 0; i < kCount; ++i) {
        const char* what = targets[i] ? targets[i] : "(null)";
        EXPECT_EQ(results[i].status, NVX_PROBE_BAD_ADDRESS) << what;
        EXPECT_EQ(results[i].probe, NVX_PROBE_NONE) << what;
        EXPECT_EQ(calls.per_target[i], 1) << what;
    }
}

// Names resolve through the host cache several at once: the name service is asked
// by more than one thread at a time, and each target gets its own answer.
std::atomic<int> g_asking{0};
std::atomic<int> g_most{0};

struct hostent* SlowLoopback(const char* name) {
    const int now = ++g_asking;
    for (int seen = g_most.load(); now > seen && !g_most.compare_exchange_weak(seen, now);) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    --g_asking;
    if (std::string(name).rfind("nowhere", 0) == 0) {
        nvx::os::SetLastError(11001);
        return nullptr;
    }
    static const unsigned char kLoopback[4] = {127, 0, 0, 1};
    nvx::test::HostRecordSpec spec;
    spec.name = name;
    spec.addr = kLoopback;
    return nvx::test::ThreadHostRecordFrom(spec);
}

TEST_F(ListProbeInputTest, NamesAreResolvedSeveralAtOnce) {
    nvx::os::seams::SetHostByName(SlowLoopback);
    std::vector<std::string> names;
    for (int i = 0; i < 32; ++i)
        names.push_back((i % 4 == 3 ? "nowhere-" : "printer-") + std::to_string(i) + ".test");
    std::vector<const char*> targets;
    for (const std::string& n : names) targets.push_back(n.c_str());
    std::vector<NVX_ProbeResult> results(names.size(), kUntouched);
    NVX_ProbeOptions o{};
    o.timeout_ms = 300;
    NVX_ProbeList(targets.data(), static_cast<int32_t>(targets.size()), &o, results.data());
    nvx::os::seams::SetHostByName(nullptr);
    EXPECT_GT(g_most.load(), 1) << "the names were asked for one after another";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i % 4 == 3) {
            EXPECT_EQ(results[i].status, NVX_PROBE_UNRESOLVED) << names[i];
        } else {
            // 127.0.0.1 answers ICMP where raw sockets are allowed, else the result
            // depends on the host's SNMP agent: the name was resolved either way.
            EXPECT_TRUE(results[i].status == NVX_PROBE_UP || results[i].status == NVX_PROBE_DOWN)
                << names[i] << ": " << results[i].status;
        }
    }
}

}  // namespace
