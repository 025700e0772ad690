// Bad usage: status 2, nothing on stdout, one line on stderr naming what was wrong.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nvx.h"
#include "posix_tool.h"

namespace nvx::test {
namespace {

struct UsageCase {
    const char* label;
    std::vector<std::string> args;
    const char* names;  // what the one line of stderr must contain
};
void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.label;
}

class ToolUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(ToolUsage, FailsWithStatusTwoAndOneLineNamingTheProblem) {
    NVX_REQUIRE_TOOL();
    const ProgramResult r = RunTool(GetParam().args);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_NE(lines[0].find(GetParam().names), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].rfind("nvx", 0), 0u) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolUsage,
    ::testing::Values(
        UsageCase{"unknown_command", {"frobnicate"}, "unknown command 'frobnicate'"},
        UsageCase{"unknown_option", {"method", "--frob", "tcp"}, "unknown option '--frob'"},
        UsageCase{"flag_with_value", {"method", "--list=yes"}, "'--list' takes no value"},
        UsageCase{"method_missing", {"method"}, "give a NAME or --list"},
        UsageCase{"method_unknown", {"method", "printtcpx"}, "unknown method 'printtcpx'"},
        UsageCase{
            "device_port_range", {"method", "printtcp", "4"}, "device port '4' is not 0 to 3"},
        UsageCase{"device_port_sign", {"method", "printtcp", "-1"}, "unknown option '-1'"},
        UsageCase{"device_port_text", {"method", "printtcp", "2x"}, "device port '2x'"},
        UsageCase{"list_and_name", {"method", "--list", "tcp"}, "--list takes no method name"},
        UsageCase{"method_extra", {"method", "tcp", "1", "2"}, "too many arguments"},
        UsageCase{"resolve_nothing", {"resolve"}, "give a NAME or an ADDRESS"},
        UsageCase{"resolve_three_dots",
                  {"resolve", "localhost", "10.1.2"},
                  "'10.1.2' is not an IPv4 address"},
        UsageCase{"resolve_range", {"resolve", "300.1.1.1"}, "'300.1.1.1' is not an IPv4 address"},
        UsageCase{"resolve_ipx", {"resolve", "0000000A:00A0C9123456"}, "is an IPX address"},
        UsageCase{"resolve_bad_ipx", {"resolve", "0000000A:00A0C912345"}, "is not an IPX address"},
        UsageCase{"resolve_blank", {"resolve", "a b"}, "'a b' is not an address or a host name"},
        UsageCase{"resolve_empty", {"resolve", ""}, "an empty address"},
        UsageCase{"probe_nothing", {"probe"}, "give an ADDRESS or -f FILE"},
        UsageCase{"probe_jobs_zero",
                  {"probe", "-j", "0", "127.0.0.1"},
                  "jobs '0' is not a number from 1 to 1024"},
        UsageCase{"probe_jobs_many", {"probe", "-j1025", "127.0.0.1"}, "jobs '1025'"},
        UsageCase{"probe_tries", {"probe", "--tries", "101", "127.0.0.1"}, "tries '101'"},
        UsageCase{"probe_timeout_zero", {"probe", "--timeout=0", "127.0.0.1"}, "timeout '0'"},
        UsageCase{"probe_timeout_text", {"probe", "--timeout", "1s", "127.0.0.1"}, "timeout '1s'"},
        UsageCase{"probe_mac_bad",
                  {"probe", "--mac", "00-11-22-33-44", "0.0.0.0"},
                  "'00-11-22-33-44' is not a MAC address"},
        UsageCase{"probe_mac_zero",
                  {"probe", "--mac", "00:00:00:00:00:00", "0.0.0.0"},
                  "names no device"},
        UsageCase{"probe_placeholder",
                  {"probe", "127.0.0.1", "192.0.0.192"},
                  "'192.0.0.192' stands for a device known by its MAC address: give it with --mac"},
        // The library reads "0.0.0.00" as 0.0.0.0, a placeholder: the tool asks by address.
        UsageCase{"probe_placeholder_spelled",
                  {"probe", "0.0.0.00"},
                  "'0.0.0.00' stands for a device known by its MAC address"},
        UsageCase{
            "probe_not_ip", {"probe", "127.0.0.1", "10.1.2"}, "'10.1.2' is not an IPv4 address"},
        UsageCase{"probe_range", {"probe", "256.1.1.1"}, "'256.1.1.1' is not an IPv4 address"},
        UsageCase{
            "probe_blank", {"probe", "printer 7"}, "'printer 7' is not an address or a host name"},
        UsageCase{"probe_community_long",
                  {"probe", "--community", std::string(102, 'c'), "127.0.0.1"},
                  "the community must be 1 to 101 bytes long"},
        UsageCase{"probe_community_twice",
                  {"probe", "--community", "a", "--community-file", "/x", "127.0.0.1"},
                  "not both"},
        UsageCase{"probe_community_file",
                  {"probe", "--community-file", "/nonexistent/c", "127.0.0.1"},
                  "cannot read the community file '/nonexistent/c'"},
        UsageCase{"listen_nothing", {"listen"}, "which PORT?"},
        UsageCase{"listen_zero", {"listen", "0"}, "port '0' is not 1 to 65535"},
        UsageCase{"listen_high", {"listen", "65536"}, "port '65536' is not 1 to 65535"},
        UsageCase{"listen_text", {"listen", "snmp"}, "port 'snmp'"},
        UsageCase{"listen_unsharable", {"listen", "55536"}, "port 55536 cannot be shared"},
        UsageCase{"listen_two", {"listen", "162", "163"}, "give one PORT only"},
        UsageCase{"listen_count", {"listen", "--count", "0", "162"}, "count '0'"},
        UsageCase{"listen_group_unicast",
                  {"listen", "--group", "10.0.0.1", "162"},
                  "'10.0.0.1' is not an IPv4 multicast group"},
        UsageCase{"listen_group_name",
                  {"listen", "--group", "printers", "162"},
                  "'printers' is not an IPv4 multicast group"},
        UsageCase{"version_extra", {"version", "now"}, "takes no arguments"},
        // A terminal control sequence in a word is shown escaped, never sent as it is.
        UsageCase{"control_escaped", {"method", "\x1b[2Jx"}, "'\\x1b[2Jx'"}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

TEST(ToolUsage, NoCommandPrintsTheUsageOnStderrWithStatusTwo) {
    NVX_REQUIRE_TOOL();
    const ProgramResult r = RunTool({});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: nvx COMMAND"), std::string::npos) << r.err;
}

class ToolHelp : public ::testing::TestWithParam<const char*> {};

TEST_P(ToolHelp, EachCommandDescribesItselfOnStdout) {
    NVX_REQUIRE_TOOL();
    const ProgramResult r = RunTool({GetParam(), "--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind(std::string("usage: nvx ") + GetParam(), 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--help"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Commands, ToolHelp,
                         ::testing::Values("probe", "resolve", "method", "listen", "version"));

TEST(ToolHelp, TopLevelHelpNamesEveryCommand) {
    NVX_REQUIRE_TOOL();
    const ProgramResult r = RunTool({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    for (const char* c : {"probe", "resolve", "method", "listen", "version"})
        EXPECT_NE(r.out.find(std::string("  ") + c + " "), std::string::npos) << c;
}

TEST(ToolVersion, PrintsTheToolAndTheLibraryVersion) {
    NVX_REQUIRE_TOOL();
    NVX_VersionRecord want{sizeof(NVX_VersionRecord), 0, 0, 0, 0};
    ASSERT_EQ(NVX_Version(&want), 1);
    const std::string library = std::to_string(want.major) + "." + std::to_string(want.minor) +
                                "." + std::to_string(want.release);
    const ProgramResult r = RunTool({"version", "--json"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "{\"tool\":\"" + library + "\",\"library\":\"" + library +
                         "\",\"build\":" + std::to_string(want.build) + "}\n");
}

}  // namespace
}  // namespace nvx::test
