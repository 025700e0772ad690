// nvx probe over IPv6, inside a namespace the test makes: literals bracketed or not,
// printed as RFC 5952 writes them, JSON rows that say the family, IPv6 ranges, -4/-6,
// and every bad IPv6 text refused with status 2 before anything is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "posix_probe_labs.h"

namespace nvx::test {
namespace {

TEST(ToolProbeIpv6, LiteralsArePrintedAsRfc5952WritesThemAndJsonSaysTheFamily) {
    NVX_REQUIRE_ROOT();
    NVX_REQUIRE_SILENT_NETWORK(net);
    const ProgramResult r = RunProgram(net->Tool({"probe", "--tries", "1", "-t", "300", "::1",
                                                  "[0:0::1]", "2001:DB8:100::0:7", "127.0.0.1"}),
                                       30000);
    EXPECT_EQ(r.exit_code, 1) << Show(r);
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_TRUE(Matches(lines[1], "::1 +up +[0-9.]+ +icmp")) << lines[1];
    EXPECT_TRUE(Matches(lines[2], "::1 +up +[0-9.]+ +icmp")) << lines[2];
    EXPECT_TRUE(Matches(lines[3], "2001:db8:100::7 +down +- +icmp")) << lines[3];
    EXPECT_TRUE(Matches(lines[4], "127\\.0\\.0\\.1 +up +[0-9.]+ +icmp")) << lines[4];

    const ProgramResult json =
        RunProgram(net->Tool({"probe", "--json", "::1", "127.0.0.1"}), 30000);
    ASSERT_EQ(json.exit_code, 0) << Show(json);
    const std::vector<std::string> rows = Lines(json.out);
    ASSERT_EQ(rows.size(), 2u) << json.out;
    EXPECT_TRUE(Matches(rows[0],
                        "\\{\"address\":\"::1\",\"state\":\"up\",\"ms\":[0-9.]+,"
                        "\"probe\":\"icmp\",\"family\":\"ipv6\"\\}"))
        << rows[0];
    EXPECT_EQ(rows[1].find("family"), std::string::npos) << "IPv4 rows keep their shape";
}

TEST(ToolProbeIpv6, RangesStandForEveryAddressInThem) {
    NVX_REQUIRE_ROOT();
    NVX_REQUIRE_SILENT_NETWORK(net);
    const std::string net6 = kSilentNet6;
    const ProgramResult r =
        RunProgram(net->Tool({"probe", "--tries", "1", "-t", "200", "-i", "0", net6 + "fffc/126",
                              "[" + net6 + "1:fffe]-" + net6 + "2:1"}),
                   30000);
    EXPECT_EQ(r.exit_code, 1) << Show(r);
    const std::vector<std::string> lines = Lines(r.out);
    const std::vector<std::string> want = {"fffc",   "fffd",   "fffe", "ffff",
                                           "1:fffe", "1:ffff", "2:0",  "2:1"};
    ASSERT_EQ(lines.size(), want.size() + 1) << r.out;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_TRUE(Matches(lines[i + 1], "2001:db8:100::" + want[i] + " +down .*"))
            << lines[i + 1];
    }
    const ProgramResult whole = RunProgram(
        net->Tool({"probe", "--tries", "1", "-t", "100", "-i", "0", net6 + "/120"}), 60000);
    EXPECT_EQ(whole.exit_code, 1);
    const std::vector<std::string> rows = Lines(whole.out);
    ASSERT_EQ(rows.size(), 257u) << "a /120 is 256 addresses";
    EXPECT_TRUE(Matches(rows[1], "2001:db8:100:: +down .*")) << rows[1];
    EXPECT_TRUE(Matches(rows[256], "2001:db8:100::ff +down .*")) << rows[256];
}

struct BadCase {
    const char* text;
    const char* message;  // what the error says besides the text
};

TEST(ToolProbeIpv6, BadTextsAndRangesAreUsageErrorsNamingThem) {
    NVX_REQUIRE_TOOL();
    const BadCase cases[] = {
        {"1:2:3:4:5:6:7:8:9", "is not an IPv6 address"},
        {"1::2::3", "is not an IPv6 address"},
        {"2001:db8::12345", "is not an IPv6 address"},
        {"fe80::1%", "is not an IPv6 address"},
        {"fe80::1%nvxnosuch0", "is not an IPv6 address"},
        {"::ffff:192.0.2.256", "is not an IPv6 address"},
        {"[::1", "is not an IPv6 address"},
        {"00:11:22:33:44:55", "is not an IPv6 address"},
        {"2001:db8::/111", "at most 65536 (a /112)"},
        {"2001:db8::/129", "is not an IPv6 network"},
        {"2001:db8::1-2001:db8::1:1", "at most 65536 (a /112)"},
        {"2001:db8::5-2001:db8::3", "ends before it begins"},
        {"2001:db8::1-2001:db8::x", "is not a range of two IPv6 addresses"},
    };
    for (const BadCase& c : cases) {
        const ProgramResult r = RunTool({"probe", "::1", c.text});
        EXPECT_EQ(r.exit_code, 2) << c.text << "\n" << Show(r);
        EXPECT_EQ(r.out, "") << c.text << ": nothing is probed";
        EXPECT_NE(r.err.find(std::string("'") + c.text + "'"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    const ProgramResult both = RunTool({"probe", "-4", "-6", "::1"});
    EXPECT_EQ(both.exit_code, 2);
    EXPECT_NE(both.err.find("give -4 or -6, not both"), std::string::npos) << both.err;
}

// A name is probed at the family asked; localhost's IPv4 address by default and with
// -4, its IPv6 one with -6 where the host's files give it one.
TEST(ToolProbeIpv6, FamilyOptionsPickANamesAddress) {
    NVX_REQUIRE_ROOT();
    NVX_REQUIRE_SILENT_NETWORK(net);
    for (const char* option : {"-4", "--ipv4"}) {
        const ProgramResult r =
            RunProgram(net->Tool({"probe", "--json", option, "localhost"}), 30000);
        EXPECT_EQ(r.exit_code, 0) << Show(r);
        EXPECT_EQ(r.out.find("family"), std::string::npos) << r.out;
    }
    const ProgramResult v6 = RunProgram(net->Tool({"probe", "--json", "-6", "localhost"}), 30000);
    if (v6.out.find("\"state\":\"unresolved\"") != std::string::npos)
        GTEST_SKIP() << "this host's files give localhost no IPv6 address";
    EXPECT_EQ(v6.exit_code, 0) << Show(v6);
    EXPECT_NE(v6.out.find("\"family\":\"ipv6\""), std::string::npos) << v6.out;
}

}  // namespace
}  // namespace nvx::test
