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
    none.Add(1, 0);
    EXPECT_EQ(none.Text(), "0 up, 1 down; no answers");
    EXPECT_EQ(none.Json(),
              "{\"up\":0,\"down\":1,\"bad_address\":0,\"unresolved\":0,\"no_socket\":0,"
              "\"send_failed\":0,\"stopped\":0,\"min_ms\":null,\"median_ms\":null,"
              "\"p95_ms\":null,\"max_ms\":null}");

    ProbeStats some;
    for (uint64_t us : {7000u, 1000u, 3052u, 2001u}) some.Add(0, us);
    some.Add(1, 99);
    some.Add(3, 0);
    some.Add(6, 0);
    EXPECT_EQ(some.Text(),
              "4 up, 1 down, 1 unresolved, 1 stopped; answers in ms: min 1.000, median 2.001, "
              "p95 7.000, max 7.000");
    EXPECT_EQ(some.Csv(true),
              "up,down,bad_address,unresolved,no_socket,send_failed,stopped,min_ms,median_ms,"
              "p95_ms,max_ms\r\n4,1,0,1,0,0,1,1.000,2.001,7.000,7.000\r\n");

    ProbeStats hundred;
    for (uint64_t us = 100; us >= 1; --us) hundred.Add(0, us * 1000 + 52);
    EXPECT_EQ(hundred.Text(),
              "100 up, 0 down; answers in ms: min 1.052, median 50.052, p95 95.052, max 100.052");
}

TEST(ProbeStatsText, MillisecondsWithThreeDecimals) {
    EXPECT_EQ(MsText(uint64_t{52}), "0.052");
    EXPECT_EQ(MsText(uint64_t{0}), "0.000");
    EXPECT_EQ(MsText(uint64_t{4294967295000}), "4294967295.000");
    EXPECT_EQ(MsText(1234.4), "1.234");
    EXPECT_STREQ(OutcomeName(2), "bad_address");
    EXPECT_STREQ(OutcomeName(3), "unresolved");
    EXPECT_STREQ(OutcomeName(7), "unknown");
}

}  // namespace
}  // namespace nvx::tool
