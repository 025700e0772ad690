// The Prometheus text writer: names, escaping, numbers and the lines of a family.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "prometheus_text.h"

namespace nvx::tool {
namespace {

TEST(PromNames, MetricAndLabelNamesFollowTheFormat) {
    struct Case {
        const char* name;
        bool metric;
        bool label;
    };
    const Case cases[] = {
        {"nvx_probe_up", true, true}, {"_x", true, true},          {"a:b", true, false},
        {"__name__", true, false},    {"9lives", false, false},    {"", false, false},
        {"site-code", false, false},  {"s\xc3\xa9", false, false}, {"Model2", true, true},
        {"le", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsPromMetricName(c.name), c.metric) << c.name;
        EXPECT_EQ(IsPromLabelName(c.name), c.label) << c.name;
    }
}

TEST(PromLabelValue, EscapesBackslashQuoteAndLineFeedOnly) {
    EXPECT_EQ(PromLabelValue("plain"), "plain");
    EXPECT_EQ(PromLabelValue("a\\b"), "a\\\\b");
    EXPECT_EQ(PromLabelValue("say \"hi\""), "say \\\"hi\\\"");
    EXPECT_EQ(PromLabelValue("two\nlines"), "two\\nlines");
    EXPECT_EQ(PromLabelValue("tab\tand \xc3\xa9"), "tab\tand \xc3\xa9");
}

TEST(PromNumber, ShortestTextThatReadsBack) {
    EXPECT_EQ(PromNumber(0), "0");
    EXPECT_EQ(PromNumber(1), "1");
    EXPECT_EQ(PromNumber(0.000052), "5.2e-05");
    EXPECT_EQ(PromNumber(0.25), "0.25");
    EXPECT_EQ(PromNumber(1e21), "1e+21");
    EXPECT_EQ(PromNumber(std::numeric_limits<double>::infinity()), "+Inf");
    EXPECT_EQ(PromNumber(-std::numeric_limits<double>::infinity()), "-Inf");
    EXPECT_EQ(PromNumber(std::nan("")), "NaN");
    const double odd = 0.1 + 0.2;
    EXPECT_EQ(std::stod(PromNumber(odd)), odd);
}

TEST(PromWriter, WritesHelpTypeAndSamples) {
    std::string out;
    PromWriter w(&out);
    PromLabels device;
    device.Add("address", "10.1.2.3").Add("model", "LaserWriter \"16\"\\2");
    w.Family("nvx_probe_up", "gauge", "1 when the device answered\nits last probe, \\ else 0");
    w.Sample("nvx_probe_up", device, uint64_t{1});
    w.Sample("nvx_rounds_total", PromLabels(), uint64_t{18446744073709551615u});
    w.Sample("nvx_probe_rtt_seconds", device, 0.5);
    w.Sample("nvx_rtt_bucket", device, "le", "+Inf", uint64_t{7});
    w.Sample("nvx_rtt_bucket", PromLabels(), "le", "0.001", uint64_t{3});
    EXPECT_EQ(out,
              "# HELP nvx_probe_up 1 when the device answered\\nits last probe, \\\\ else 0\n"
              "# TYPE nvx_probe_up gauge\n"
              "nvx_probe_up{address=\"10.1.2.3\",model=\"LaserWriter \\\"16\\\"\\\\2\"} 1\n"
              "nvx_rounds_total 18446744073709551615\n"
              "nvx_probe_rtt_seconds{address=\"10.1.2.3\",model=\"LaserWriter "
              "\\\"16\\\"\\\\2\"} 0.5\n"
              "nvx_rtt_bucket{address=\"10.1.2.3\",model=\"LaserWriter \\\"16\\\"\\\\2\","
              "le=\"+Inf\"} 7\n"
              "nvx_rtt_bucket{le=\"0.001\"} 3\n");
}

}  // namespace
}  // namespace nvx::tool
