// Labels on the lines of an address file: what is taken, what is refused and why, and
// that reading a file and expanding its ranges keeps each target's labels.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "address_list.h"
#include "address_range.h"
#include "output.h"
#include "support/files.h"
#include "target_labels.h"

namespace nvx::tool {
namespace {

struct LabelCase {
    const char* line;
    bool ok;
    const char* address;
    std::vector<std::pair<std::string, std::string>> labels;  // when ok
    const char* why;                                          // part of the refusal
};

TEST(TargetLabels, WordsAfterTheAddressAreNameValuePairs) {
    const LabelCase cases[] = {
        {"10.1.2.3", true, "10.1.2.3", {}, ""},
        {"10.1.2.3 site=berlin\tmodel=x",
         true,
         "10.1.2.3",
         {{"site", "berlin"}, {"model", "x"}},
         ""},
        {"lp1 model=\"LaserWriter 16/600\"  room=",
         true,
         "lp1",
         {{"model", "LaserWriter 16/600"}, {"room", ""}},
         ""},
        {"lp1 note=\"say \\\"hi\\\" \\\\ \\n\"", true, "lp1", {{"note", "say \"hi\" \\ \\n"}}, ""},
        {"lp1 a=b=c", true, "lp1", {{"a", "b=c"}}, ""},
        {"10.1.2.3 berlin", false, "", {}, "'berlin' is not a label"},
        {"10.1.2.3 =x", false, "", {}, "'' is not a label name"},
        {"10.1.2.3 2nd=x", false, "", {}, "'2nd' is not a label name"},
        {"10.1.2.3 site-code=x", false, "", {}, "'site-code' is not a label name"},
        {"10.1.2.3 __meta=x", false, "", {}, "'__meta' is not a label name"},
        {"10.1.2.3 probe=icmp", false, "", {}, "'probe' is nvx's own"},
        {"10.1.2.3 le=1", false, "", {}, "'le' is nvx's own"},
        {"10.1.2.3 family=ipv6", false, "", {}, "'family' is nvx's own"},
        {"10.1.2.3 a=1 a=2", false, "", {}, "'a' is given twice"},
        {"10.1.2.3 a=\"open", false, "", {}, "no closing quote"},
        {"10.1.2.3 a=\"x\"y", false, "", {}, "a blank must follow"},
        {"10.1.2.3 a=x\"y", false, "", {}, "holds a quote"},
    };
    for (const LabelCase& c : cases) {
        std::string address, why;
        TargetLabels labels;
        ASSERT_EQ(SplitTargetLine(c.line, &address, &labels, &why), c.ok) << c.line << ": " << why;
        if (!c.ok) {
            EXPECT_NE(why.find(c.why), std::string::npos) << c.line << ": " << why;
            continue;
        }
        EXPECT_EQ(address, c.address) << c.line;
        std::vector<std::pair<std::string, std::string>> got;
        for (const TargetLabel& l : labels) got.emplace_back(l.name, l.value);
        EXPECT_EQ(got, c.labels) << c.line;
    }
}

TEST(TargetLabels, AFileAndItsRangesKeepEachTargetsLabels) {
    test::TempDir dir;
    const std::string path = dir.File("fleet.txt");
    ASSERT_TRUE(test::WriteTextFile(path,
                                    "# printers\n"
                                    "10.1.2.3   site=berlin model=\"LP 4\"  # the big one\n"
                                    "\n"
                                    "10.1.3.0/30  site=paris\n"
                                    "printer.example\n"));
    std::vector<ListedAddress> list;
    std::string error;
    ASSERT_TRUE(ReadAddressFile(path, &list, &error)) << error;
    ASSERT_TRUE(ExpandRanges(&list, &error)) << error;
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].text, "10.1.2.3");
    ASSERT_EQ(list[0].labels.size(), 2u);
    EXPECT_EQ(list[0].labels[1].value, "LP 4");
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(list[i].text, "10.1.3." + std::to_string(i));
        ASSERT_EQ(list[i].labels.size(), 1u);
        EXPECT_EQ(list[i].labels[0].value, "paris");
        EXPECT_EQ(list[i].origin, Printable(path) + ":4");  // as messages show it
    }
    EXPECT_TRUE(list[3].labels.empty());

    ASSERT_TRUE(test::WriteTextFile(path, "10.1.2.3\n10.1.2.4 le=0.1\n"));
    list.clear();
    EXPECT_FALSE(ReadAddressFile(path, &list, &error));
    EXPECT_EQ(error.rfind(Printable(path) + ":2: ", 0), 0u) << error;
}

}  // namespace
}  // namespace nvx::tool
