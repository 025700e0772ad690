// nvx method: every row of the library's table, as the tool shows it.
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "addressing/method_table.h"
#include "posix_tool.h"

namespace nvx::test {
namespace {

// Runs the tool's method command and holds its output against the library's own table, so a row
// changed in one place but not in the other fails a test. The JSON listing is parsed line by line
// into a JsonRow and compared with the MethodTable() entry at the same index, with ports of
// device-port methods taken from DevicePortOf. The plain listing and the single-method lookups are
// matched as text, header line included in the count.
struct JsonRow {
    std::string name;
    int family, type, protocol, port;
    bool per_device_port;
};

bool ParseRow(const std::string& line, JsonRow* row) {
    // The whole line has to match, so a missing, added or reordered key fails the parse. The two
    // readable names beside the numbers must be there and not empty, but their text is not kept.
    static const std::regex pattern(
        R"re(\{"method":"([a-z0-9]+)","family":(\d+),"family_name":"[^"]+","type":(\d+),)re"
        R"re("type_name":"[^"]+","protocol":(\d+),"protocol_name":"[^"]+","port":(\d+),)re"
        R"re("per_device_port":(true|false)\})re");
    std::smatch m;
    if (!std::regex_match(line, m, pattern)) return false;
    *row = {m[1],          std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]),
            m[6] == "true"};
    // Reached only after a full match; on a failed one the caller's row is left as it was.
    return true;
}

TEST(ToolMethod, ListShowsEveryRowOfTheLibraryTableInOrder) {
    NVX_REQUIRE_TOOL();
    const ProgramResult r = RunTool({"method", "--list", "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), kMethodCount);
    for (size_t i = 0; i < kMethodCount; ++i) {
        const MethodEntry& want = MethodTable()[i];
        JsonRow got{};
        ASSERT_TRUE(ParseRow(lines[i], &got)) << lines[i];
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.family, want.family) << want.name;
        EXPECT_EQ(got.type, want.type) << want.name;
        EXPECT_EQ(got.protocol, want.protocol) << want.name;
        int32_t device_port = 0;
        // The list is expected to show the port for device port 1. For scantcp that is 9290, the
        // first of the three in the plain table; a method without device ports shows its entry's
        // own port.
        const bool per_device = DevicePortOf(want.name, 1, &device_port);
        EXPECT_EQ(got.per_device_port, per_device) << want.name;
        EXPECT_EQ(got.port, per_device ? device_port : want.port) << want.name;
    }
}

TEST(ToolMethod, TableListsDevicePortMethodsWithTheirThreePorts) {
    NVX_REQUIRE_TOOL();
    const ProgramResult r = RunTool({"method", "--list"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), kMethodCount + 1);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("METHOD +FAMILY +TYPE +PROTOCOL +PORT")))
        << lines[0];
    // Compared with the last line, so this also fixes scantcp as the final row: a method appended
    // to the table needs a new expectation here.
    const std::regex scantcp(
        "scantcp +ipv4 \\(2\\) +stream \\(1\\) +default \\(0\\) +9290/9291/9292");
    EXPECT_TRUE(std::regex_match(lines.back(), scantcp)) << lines.back();
}

struct OneMethodCase {
    std::vector<std::string> args;
    const char* row;  // the table row expected under the header
};

class ToolMethodOne : public ::testing::TestWithParam<OneMethodCase> {};

TEST_P(ToolMethodOne, ShowsTheRowForTheDevicePort) {
    NVX_REQUIRE_TOOL();
    std::vector<std::string> args = {"method"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const ProgramResult r = RunTool(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // One header and one row; the assertion also guards lines[1] below.
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(GetParam().row))) << lines[1];
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ToolMethodOne,
    ::testing::Values(
        // Capitals match; device port 2 picks the second port.
        OneMethodCase{{"PRINTTCP", "2"},
                      "PRINTTCP +ipv4 \\(2\\) +stream \\(1\\) +default \\(0\\) +9101"},
        // Device port 0 stands for 1.
        OneMethodCase{{"rcfg", "0"}, "rcfg +ipx \\(6\\) +stream \\(1\\) +spx \\(1256\\) +16396"},
        // Methods without device ports ignore it.
        OneMethodCase{{"snmpudp", "3"},
                      "snmpudp +ipv4 \\(2\\) +datagram \\(2\\) +default \\(0\\) +161"},
        OneMethodCase{{"ipx4"}, "ipx4 +ipx \\(6\\) +datagram \\(2\\) +ipx type 4 \\(1004\\) +0"}));

}  // namespace
}  // namespace nvx::test
