// Names for OIDs from an administrator's file: the longest named prefix wins, the
// rest of the numbers follow it, and a line that is no pair is refused by number.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "mib_names.h"

namespace nvx::tool {
namespace {

TEST(OidNames, ShowsTheLongestNamedPrefixAndTheRestOfTheNumbers) {
    OidNames names;
    std::istringstream file(
        "# names for the lab\n"
        ".1.3.6.1.2.1.1 system\n"
        "1.3.6.1.2.1.1.3 sysUpTime   # a comment after a pair\n"
        "\n"
        ".1.3.6.1.4.1.8072 netSnmp\n");
    std::string error;
    ASSERT_TRUE(names.Read(file, &error)) << error;
    struct Case {
        std::vector<uint32_t> ids;
        const char* shown;
    } cases[] = {
        {{1, 3, 6, 1, 2, 1, 1, 3, 0}, "sysUpTime.0"},
        {{1, 3, 6, 1, 2, 1, 1, 5, 0}, "system.5.0"},
        {{1, 3, 6, 1, 2, 1, 1}, "system"},
        {{1, 3, 6, 1, 4, 1, 8072, 2, 3, 0, 1}, "netSnmp.2.3.0.1"},
        {{1, 3, 6, 1, 2, 1}, ""},
        {{1, 3, 6, 1, 4, 1, 8073}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(names.Name(c.ids.data(), c.ids.size()), c.shown);
}

TEST(OidNames, RefusesALineThatIsNoPairNamingIt) {
    const char* bad[] = {
        "1.3.6 name extra\n",     "1.3.x name\n",          "1.3.6\n",
        "1.3.6.4294967296 big\n", "1.3.6 9starts-digit\n", "1.3.6 has\x1b[2Jcontrol\n",
        "1..3 empty-subid\n",
    };
    for (const char* text : bad) {
        OidNames names;
        std::istringstream file(std::string("1.3.6.1 ok\n") + text);
        std::string error;
        EXPECT_FALSE(names.Read(file, &error)) << text;
        EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
        EXPECT_EQ(error.find('\x1b'), std::string::npos) << "shown as it came: " << error;
    }
}

}  // namespace
}  // namespace nvx::tool
