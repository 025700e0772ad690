// The list probe against a fleet in network namespaces (posix_fleet_lab.h) and
// against scripted devices on a private loopback.
#include <grp.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "nvx.h"
#include "posix_fleet_lab.h"
#include "posix_icmp_lab.h"
#include "posix_private_net.h"
#include "posix_snmp_lab.h"
#include "support/posix_descriptor_check.h"
#include "support/posix_process.h"
#include "support/started_library.h"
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

class ListProbeFleetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        lab_ = FleetLab::Create(&why);
        if (!lab_) GTEST_SKIP() << why;
    }
    // Runs body in the prober's namespace with the library started there.
    void InProber(const std::function<void()>& body, int timeout_ms = 60000) {
        const nvx::test::ChildResult r = nvx::test::RunInNetns(
            lab_->prober(),
            [&] {
                ASSERT_EQ(NVX_startup(), 0);
                body();
                NVX_cleanup();
            },
            timeout_ms);
        EXPECT_EQ(r.outcome, nvx::test::ChildOutcome::kPassed) << r.detail;
    }
    std::unique_ptr<FleetLab> lab_;
};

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

// Answering, silent and unusable targets interleaved: each result stays with its
// target, and the callback hands each one over once.
TEST_F(ListProbeFleetTest, AMixedListKeepsEachResultWithItsTarget) {
    InProber([] {
        List list;
        std::vector<int32_t> expected;
        for (uint32_t i = 0; i < 3000; ++i) {
            switch (i % 4) {
                case 0:
                    list.texts.push_back(FleetLab::Answering(i * 7));
                    expected.push_back(NVX_PROBE_UP);
                    break;
                case 1:
                    list.texts.push_back(FleetLab::Silent(i * 5));
                    expected.push_back(NVX_PROBE_DOWN);
                    break;
                case 2:
                    list.texts.push_back(i % 8 == 2 ? "localhost" : "10.201.300.1");
                    expected.push_back(i % 8 == 2 ? NVX_PROBE_UP : NVX_PROBE_BAD_ADDRESS);
                    break;
                default:
                    list.texts.push_back(FleetLab::Answering(65535 - i));
                    expected.push_back(NVX_PROBE_UP);
            }
        }
        struct Seen {
            std::vector<int> calls;
            const std::vector<NVX_ProbeResult>* results;
            bool same = true;
        } seen;
        seen.calls.assign(list.texts.size(), 0);
        seen.results = &list.results;
        NVX_ProbeOptions o = Options(2, 400);
        o.context = &seen;
        o.callback = [](void* ctx, int32_t index, const NVX_ProbeResult* r) {
            auto* s = static_cast<Seen*>(ctx);
            s->calls[index]++;
            s->same = s->same && r == &(*s->results)[index];
        };
        list.Probe(o);
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(list.results[i].status, expected[i]) << list.texts[i];
            EXPECT_EQ(seen.calls[i], 1) << list.texts[i];
        }
        EXPECT_TRUE(seen.same) << "the callback was handed another record than the result";
    });
}

}  // namespace
