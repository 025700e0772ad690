// nvx resolve: answers through the host cache, and the DNSLookup switch obeyed.
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "posix_tool.h"
#include "support/temp_registry.h"

namespace nvx::test {
namespace {

// Runs the built nvx program as a child process and checks the exit status and output of its
// resolve command, first as a table and then as JSON. RunTool covers the plain runs. The
// switched-off case builds its own spec, because the child has to find a temporary registry file
// through its environment. The tests go through the skip macro first, so a build without the tool
// skips them and does not fail.
TEST(ToolResolve, LoopbackNameAndAddressResolveBothWays) {
    NVX_REQUIRE_TOOL();
    const ProgramResult r = RunTool({"resolve", "LocalHost", "127.0.0.1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Three lines are the heading plus one row for each of the two queries. The count is asserted
    // because the rows are then read by index.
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
    // Unresolved names give status 1, which keeps them apart from the status 2 of bad usage.
    EXPECT_EQ(table.exit_code, 1) << table.err;
    const std::vector<std::string> lines = Lines(table.out);
    ASSERT_EQ(lines.size(), 3u) << table.out;
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("localhost +unresolved"))) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("127\\.0\\.0\\.1 +unresolved"))) << lines[2];

    // argv holds the program, "resolve" and the two queries, so begin() + 2 puts the option
    // straight after the command word. The environment set above stays in the spec, so this run
    // reads the same registry file.
    spec.argv.insert(spec.argv.begin() + 2, "--json");
    const ProgramResult json = RunProgram(spec, 30000);
    EXPECT_EQ(json.exit_code, 1);
    EXPECT_EQ(json.out,
              "{\"query\":\"localhost\",\"resolved\":false}\n"
              "{\"query\":\"127.0.0.1\",\"resolved\":false}\n");
}

}  // namespace
}  // namespace nvx::test
