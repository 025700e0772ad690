// nvx serve's bookkeeping and pages without the library: counters and the answer-time
// histogram, a new target list that keeps the counters of devices that stay, periods
// missed, and a metrics page written in pieces that add up to the whole.
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "serve_http.h"
#include "serve_metrics.h"
#include "serve_state.h"

namespace nvx::tool {
namespace {

RoundResult Up(uint64_t us) {
    return {Outcome::kUp, ProbeKind::kIcmp, us, "10.0.0.1", AddressFamily::kIpv4};
}
RoundResult Down() {
    return {Outcome::kDown, ProbeKind::kIcmp, 0, "10.0.0.2", AddressFamily::kIpv4};
}

bool Has(const std::string& page, const std::string& line) {
    return page.find("\n" + line + "\n") != std::string::npos;
}

TEST(ServeState, CountsProbesAndBucketsAnswerTimes) {
    ServeState state({{"10.0.0.1", {{"site", "berlin"}}},
                      {"10.0.0.2", {}},
                      {"lp.invalid", {}},
                      {"lp6.example", {}}});
    // 100 us falls in its own bucket (le is inclusive), 101 us in the next, 2 s past all.
    for (uint64_t us : {50u, 100u, 101u, 2000000u}) {
        state.Record(0, Up(us));
        state.Record(1, Down());
        state.Record(2, {Outcome::kUnresolved, ProbeKind::kNone, 0, ""});
        state.Record(3, {Outcome::kUp, ProbeKind::kIcmp, 20, "fe80::1%nvx0", AddressFamily::kIpv6});
        state.EndRound(0.25, 0, 1000);
    }
    const std::string page = MetricsText(state.MakeSnapshot(1000));
    const std::string a =
        "address=\"10.0.0.1\",resolved=\"10.0.0.1\",family=\"ipv4\",probe=\"icmp\","
        "site=\"berlin\"";
    const std::string b =
        "address=\"10.0.0.2\",resolved=\"10.0.0.2\",family=\"ipv4\",probe=\"icmp\"";
    const std::string c = "address=\"lp.invalid\",resolved=\"\",family=\"\",probe=\"none\"";
    // The family tells relabelling an IPv6 answer from an IPv4 one.
    const std::string v6 =
        "address=\"lp6.example\",resolved=\"fe80::1%nvx0\",family=\"ipv6\",probe=\"icmp\"";
    EXPECT_TRUE(Has(page, "nvx_probe_up{" + v6 + "} 1")) << page;
    EXPECT_TRUE(Has(page, "nvx_probe_up{" + a + "} 1")) << page;
    EXPECT_TRUE(Has(page, "nvx_probe_up{" + b + "} 0"));
    EXPECT_TRUE(Has(page, "nvx_probe_last_rtt_seconds{" + a + "} 2"));
    EXPECT_EQ(page.find("nvx_probe_last_rtt_seconds{" + b), std::string::npos);
    EXPECT_TRUE(Has(page, "nvx_probe_sent_total{" + a + "} 4"));
    EXPECT_TRUE(Has(page, "nvx_probe_sent_total{" + b + "} 4"));
    EXPECT_TRUE(Has(page, "nvx_probe_sent_total{" + c + "} 0"));  // nothing sent unresolved
    EXPECT_TRUE(Has(page, "nvx_probe_received_total{" + b + "} 0"));
    EXPECT_TRUE(Has(page, "nvx_probe_rtt_seconds_bucket{" + a + ",le=\"0.0001\"} 2"));
    EXPECT_TRUE(Has(page, "nvx_probe_rtt_seconds_bucket{" + a + ",le=\"0.00025\"} 3"));
    EXPECT_TRUE(Has(page, "nvx_probe_rtt_seconds_bucket{" + a + ",le=\"1\"} 3"));
    EXPECT_TRUE(Has(page, "nvx_probe_rtt_seconds_bucket{" + a + ",le=\"+Inf\"} 4"));
    EXPECT_TRUE(Has(page, "nvx_probe_rtt_seconds_sum{" + a + "} 2.000251"));
    EXPECT_TRUE(Has(page, "nvx_probe_rtt_seconds_count{" + a + "} 4"));
    EXPECT_TRUE(Has(page, "nvx_probe_rtt_seconds_count{" + b + "} 0"));
    EXPECT_TRUE(Has(page, "nvx_serve_targets{outcome=\"up\"} 2"));
    EXPECT_TRUE(Has(page, "nvx_serve_targets{outcome=\"down\"} 1"));
    EXPECT_TRUE(Has(page, "nvx_serve_targets{outcome=\"unresolved\"} 1"));
    EXPECT_TRUE(Has(page, "nvx_serve_rounds_total 4"));
    EXPECT_TRUE(Has(page, "nvx_serve_round_duration_seconds 0.25"));
}

TEST(ServeState, ANewListKeepsTheCountersOfDevicesThatStay) {
    ServeState state({{"a", {}}, {"b", {{"site", "x"}}}, {"c", {}}});
    for (size_t i = 0; i < 3; ++i) state.Record(i, Up(10 * (i + 1)));
    state.EndRound(0.1, 0, 1);
    state.Replace({{"d", {}}, {"b", {{"site", "y"}}}, {"a", {}}});
    state.CountReload(true);
    state.Record(1, Down());
    state.EndRound(0.1, 0, 2);
    const auto snapshot = state.MakeSnapshot(1000);
    ASSERT_EQ(snapshot->devices.size(), 3u);
    EXPECT_EQ((*snapshot->targets)[1].labels[0].value, "y");
    EXPECT_EQ(snapshot->devices[0].sent, 0u);  // d is new
    EXPECT_EQ(snapshot->devices[0].last.outcome, Outcome::kNotProbed);
    EXPECT_EQ(snapshot->devices[1].sent, 2u);  // b kept its first round
    EXPECT_EQ(snapshot->devices[1].received, 1u);
    EXPECT_EQ(snapshot->devices[2].sent, 1u);  // a kept, not probed since
    EXPECT_EQ(snapshot->devices[2].sum_us, 10u);
    EXPECT_EQ(snapshot->run.reloads, 1u);
    EXPECT_EQ(snapshot->run.by_outcome[static_cast<size_t>(Outcome::kNotProbed)], 1u);
    // d is neither up nor down before a round has probed it; its counters start at 0.
    const std::string page = MetricsText(snapshot);
    const std::string d = "{address=\"d\",resolved=\"\",family=\"\",probe=\"none\"}";
    EXPECT_EQ(page.find("nvx_probe_up" + d), std::string::npos) << page;
    EXPECT_TRUE(Has(page, "nvx_probe_sent_total" + d + " 0")) << page;
    EXPECT_TRUE(Has(page,
                    "nvx_probe_up{address=\"b\",resolved=\"10.0.0.2\",family=\"ipv4\","
                    "probe=\"icmp\",site=\"y\"} 0"));
}

TEST(ServeState, PeriodsMissedAreThePeriodStartsARoundRanPast) {
    using std::chrono::milliseconds;
    struct Case {
        int64_t elapsed_ms, period_ms;
        uint64_t missed;
    };
    const Case cases[] = {{0, 1000, 0},    {999, 1000, 0},  {1000, 1000, 0}, {1001, 1000, 1},
                          {2000, 1000, 1}, {2001, 1000, 2}, {5, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(PeriodsMissed(milliseconds(c.elapsed_ms), milliseconds(c.period_ms)), c.missed)
            << c.elapsed_ms << " of " << c.period_ms;
}

TEST(ServeMetrics, APageInPiecesIsTheWholePageWithEachFamilyTogether) {
    ServeTargets targets;
    for (int i = 0; i < 3000; ++i)
        targets.push_back({"10.9." + std::to_string(i / 250) + "." + std::to_string(i % 250),
                           {{"model", "LP \"" + std::to_string(i)}}});
    ServeState state(targets);
    for (size_t i = 0; i < targets.size(); ++i) state.Record(i, i % 3 ? Up(i) : Down());
    state.EndRound(0.5, 0, 1);
    const auto snapshot = state.MakeSnapshot(1000);
    MetricsPage page(snapshot);
    std::string joined, piece;
    size_t pieces = 0;
    while (page.Next(&piece)) {
        EXPECT_LE(piece.size(), 2u * 64 * 1024 + 4096);
        joined += piece;
        piece.clear();
        ++pieces;
    }
    EXPECT_GT(pieces, 10u);
    EXPECT_EQ(joined, MetricsText(snapshot));
    // Each family's TYPE line once, and no sample of it after the next family began.
    for (const char* family : {"nvx_probe_up", "nvx_probe_sent_total", "nvx_probe_rtt_seconds"}) {
        const std::string type = std::string("# TYPE ") + family + " ";
        const size_t at = joined.find(type);
        ASSERT_NE(at, std::string::npos) << family;
        EXPECT_EQ(joined.find(type, at + 1), std::string::npos) << family;
        const size_t next = joined.find("# HELP", at);
        if (next != std::string::npos) {
            EXPECT_EQ(joined.find(std::string("\n") + family + "{", next), std::string::npos);
        }
    }
}

TEST(ServeHttp, ListenAddressesAndRoutes) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        bool ipv6;
        uint16_t port;
    };
    const Case cases[] = {
        {"127.0.0.1:9834", true, "127.0.0.1", false, 9834},
        {":9834", true, "", false, 9834},
        {"[::1]:0", true, "::1", true, 0},
        {"127.0.0.1", false, "", false, 0},
        {"127.0.0.1:65536", false, "", false, 0},
        {"127.0.0.1:-1", false, "", false, 0},
        {"127.0.0.1:", false, "", false, 0},
        {"::1:9834", false, "", false, 0},
        {"[]:9834", false, "", false, 0},
    };
    for (const Case& c : cases) {
        ListenAddress where;
        std::string why;
        ASSERT_EQ(ParseListenAddress(c.text, &where, &why), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_NE(why.find(c.text), std::string::npos) << why;
            continue;
        }
        EXPECT_EQ(where.host, c.host);
        EXPECT_EQ(where.ipv6, c.ipv6);
        EXPECT_EQ(where.port, c.port);
    }
    EXPECT_EQ(RouteOf("GET", "/metrics"), Route::kMetrics);
    EXPECT_EQ(RouteOf("HEAD", "/metrics"), Route::kMetrics);
    EXPECT_EQ(RouteOf("GET", "/"), Route::kStatus);
    EXPECT_EQ(RouteOf("POST", "/metrics"), Route::kNotFound);
    EXPECT_EQ(RouteOf("GET", "/metrics/"), Route::kNotFound);
    EXPECT_EQ(RouteOf("GET", "/index.html"), Route::kNotFound);
    EXPECT_EQ(RouteOf("get", "/"), Route::kNotFound);
}

}  // namespace
}  // namespace nvx::tool
