// The probe command's address ranges and its --stats summary, without the library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "address_range.h"
#include "probe_stats.h"

namespace nvx::tool {
namespace {

struct RangeCase {
    const char* text;
    RangeOutcome outcome;
    size_t count;       // addresses when expanded
    const char* first;  // first and last address when expanded, else part of the error
    const char* last;
};

TEST(ProbeRanges, NetworksAndPairsExpandAndBadOnesAreRefused) {
    const RangeCase cases[] = {
        {"10.1.2.0/24", RangeOutcome::kExpanded, 254, "10.1.2.1", "10.1.2.254"},
        {"10.1.2.77/24", RangeOutcome::kExpanded, 254, "10.1.2.1", "10.1.2.254"},
        {"10.1.2.4/30", RangeOutcome::kExpanded, 2, "10.1.2.5", "10.1.2.6"},
        {"10.1.2.4/31", RangeOutcome::kExpanded, 2, "10.1.2.4", "10.1.2.5"},
        {"10.1.2.9/32", RangeOutcome::kExpanded, 1, "10.1.2.9", "10.1.2.9"},
        {"10.1.0.0/16", RangeOutcome::kExpanded, 65534, "10.1.0.1", "10.1.255.254"},
        {"10.1.2.250-10.1.3.4", RangeOutcome::kExpanded, 11, "10.1.2.250", "10.1.3.4"},
        {"10.1.2.3-10.1.2.3", RangeOutcome::kExpanded, 1, "10.1.2.3", "10.1.2.3"},
        {"10.0.0.0-10.1.0.0", RangeOutcome::kRefused, 0, "holds 65537 addresses", ""},
        {"10.0.0.0/15", RangeOutcome::kRefused, 0, "at most 65536", ""},
        {"10.1.2.9-10.1.2.3", RangeOutcome::kRefused, 0, "ends before it begins", ""},
        {"10.1.2.0/33", RangeOutcome::kRefused, 0, "is not a network", ""},
        {"10.1.2/24", RangeOutcome::kRefused, 0, "is not a network", ""},
        {"10.1.2.256-10.1.2.300", RangeOutcome::kRefused, 0, "not a range", ""},
        {"printer-2", RangeOutcome::kNotARange, 0, "", ""},
        {"10.1.2.3", RangeOutcome::kNotARange, 0, "", ""},
        {"router-1.example-2", RangeOutcome::kNotARange, 0, "", ""},
    };
    for (const RangeCase& c : cases) {
        std::vector<std::string> out;
        std::string error;
        EXPECT_EQ(ExpandRange(c.text, &out, &error), c.outcome) << c.text;
        if (c.outcome == RangeOutcome::kExpanded) {
            ASSERT_EQ(out.size(), c.count) << c.text;
            EXPECT_EQ(out.front(), c.first) << c.text;
            EXPECT_EQ(out.back(), c.last) << c.text;
        } else {
            EXPECT_TRUE(out.empty()) << c.text;
            EXPECT_NE(error.find(c.first), std::string::npos) << c.text << ": " << error;
        }
    }
}

TEST(ProbeRanges, AListKeepsItsOrderWithRangesInPlace) {
    std::vector<ListedAddress> list = {
        {"a", ""}, {"10.0.0.1-10.0.0.2", "f:2"}, {"b", ""}, {"10.0.0.8/30", ""}};
    std::string error;
    ASSERT_TRUE(ExpandRanges(&list, &error)) << error;
    std::vector<std::string> texts;
    for (const ListedAddress& a : list) texts.push_back(a.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "10.0.0.1", "10.0.0.2", "b", "10.0.0.9",
                                               "10.0.0.10"}));
    EXPECT_EQ(list[2].origin, "f:2");

    std::vector<ListedAddress> bad = {{"a", ""}, {"10.0.0.9-10.0.0.1", "devices.txt:7"}};
    EXPECT_FALSE(ExpandRanges(&bad, &error));
    EXPECT_EQ(error.rfind("devices.txt:7: ", 0), 0u) << error;
}

TEST(ProbeStatsText, CountsAndNearestRankTimes) {
    ProbeStats none;
    none.Add(false, 0);
    EXPECT_EQ(none.Text(), "0 up, 1 down; no answers");

    ProbeStats some;
    for (uint32_t ms : {7u, 1u, 3u, 2u}) some.Add(true, ms);
    some.Add(false, 99);
    EXPECT_EQ(some.Text(), "4 up, 1 down; answers in ms: min 1, median 2, p95 7, max 7");

    ProbeStats hundred;
    for (uint32_t ms = 100; ms >= 1; --ms) hundred.Add(true, ms);
    EXPECT_EQ(hundred.Text(), "100 up, 0 down; answers in ms: min 1, median 50, p95 95, max 100");
}

}  // namespace
}  // namespace nvx::tool
