// nvx resolve: answers through the host cache, and the DNSLookup switch obeyed.
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "posix_tool.h"
#include "support/temp_registry.h"

namespace nvx::test {
namespace {

TEST(ToolResolve, LoopbackNameAndAddressResolveBothWays) {
    NVX_REQUIRE_TOOL();
    const ProgramResult r = RunTool({"resolve", "LocalHost", "127.0.0.1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("QUERY +NAME +ADDRESS"))) << lines[0];
    // The host's own files name 127.0.0.1; the name the query was asked by may differ.
    EXPECT_TRUE(
        std::regex_match(lines[1], std::regex("LocalHost +[A-Za-z0-9.-]+ +127\\.0\\.0\\.1")))
        << lines[1];
    EXPECT_TRUE(
        std::regex_match(lines[2], std::regex("127\\.0\\.0\\.1 +[A-Za-z0-9.-]+ +127\\.0\\.0\\.1")))
        << lines[2];
}

TEST(ToolResolve, JsonGivesOneObjectPerQuery) {
    NVX_REQUIRE_TOOL();
    const ProgramResult r = RunTool({"resolve", "--json", "localhost"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(std::regex_match(
        r.out,
        std::regex("\\{\"query\":\"localhost\",\"resolved\":true,\"name\":\"[A-Za-z0-9.-]+\","
                   "\"address\":\"127\\.0\\.0\\.1\"\\}\n")))
        << r.out;
}

// With name look-ups switched off nothing resolves, and the status says so.
TEST(ToolResolve, DnsLookupOffLeavesEverythingUnresolved) {
    NVX_REQUIRE_TOOL();
    TempRegistry registry;
    registry.Write(std::string("[") + kConfigSection + "]\nDNSLookup=Off\n");
    ProgramSpec spec = ToolSpec({"resolve", "localhost", "127.0.0.1"});
    spec.env = {"NVX_REGISTRY_FILE=" + registry.path()};
    const ProgramResult table = RunProgram(spec, 30000);
    EXPECT_EQ(table.exit_code, 1) << table.err;
    const std::vector<std::string> lines = Lines(table.out);
    ASSERT_EQ(lines.size(), 3u) << table.out;
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("localhost +unresolved"))) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("127\\.0\\.0\\.1 +unresolved"))) << lines[2];

    spec.argv.insert(spec.argv.begin() + 2, "--json");
    const ProgramResult json = RunProgram(spec, 30000);
    EXPECT_EQ(json.exit_code, 1);
    EXPECT_EQ(json.out,
              "{\"query\":\"localhost\",\"resolved\":false}\n"
              "{\"query\":\"127.0.0.1\",\"resolved\":false}\n");
}

// IPv6 literals, bracketed or not and with zones, answer as RFC 5952 writes them; a
// name's IPv6 answers come with -6, both families with -4 -6.
TEST(ToolResolve, Ipv6LiteralsAndTheIpv6AnswersOfAName) {
    NVX_REQUIRE_TOOL();
    const ProgramResult r =
        RunTool({"resolve", "::1", "[2001:DB8:0:0:1::1]", "fe80::A%lo", "::ffff:192.0.2.1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("::1 +::1 +::1"))) << lines[1];
    EXPECT_TRUE(std::regex_match(
        lines[2], std::regex("\\[2001:DB8:0:0:1::1\\] +2001:db8::1:0:0:1 +2001:db8::1:0:0:1")))
        << lines[2];
    EXPECT_TRUE(std::regex_match(lines[3], std::regex("fe80::A%lo +fe80::a%lo +fe80::a%lo")))
        << lines[3];
    EXPECT_TRUE(std::regex_match(lines[4], std::regex("::ffff:192.0.2.1 +::ffff:192.0.2.1 +"
                                                      "::ffff:192.0.2.1")))
        << lines[4];

    // Both families: the IPv4 row as ever, then whatever IPv6 rows the host's files
    // give the name, each saying its family.
    const ProgramResult both = RunTool({"resolve", "-4", "-6", "--json", "localhost"});
    ASSERT_EQ(both.exit_code, 0) << both.err;
    const std::vector<std::string> rows = Lines(both.out);
    ASSERT_GE(rows.size(), 1u);
    EXPECT_TRUE(std::regex_match(rows[0], std::regex("\\{\"query\":\"localhost\",\"resolved\":true,"
                                                     "\"name\":\"[A-Za-z0-9.-]+\","
                                                     "\"address\":\"127\\.0\\.0\\.1\"\\}")))
        << rows[0];
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_NE(rows[i].find(",\"family\":\"ipv6\"}"), std::string::npos) << rows[i];
    }
}

TEST(ToolResolve, ABadIpv6TextIsAUsageErrorNamingIt) {
    NVX_REQUIRE_TOOL();
    for (const char* bad :
         {"1:2:3:4:5:6:7:8:9", "1::2::3", "2001:db8::12345", "fe80::1%", "fe80::1%nvxnosuch0",
          "::ffff:192.0.2.256", "[::1", "00:11:22:33:44:55"}) {
        const ProgramResult r = RunTool({"resolve", "localhost", bad});
        EXPECT_EQ(r.exit_code, 2) << bad;
        EXPECT_EQ(r.out, "") << bad << ": nothing is resolved before the arguments are checked";
        EXPECT_NE(r.err.find(std::string("'") + bad + "'"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace nvx::test
