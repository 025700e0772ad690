// nvx probe: rows for devices that answer and devices that do not, in the table and in
// JSON, exit statuses, address lists, the SNMP fallback notice and the progress line.
// Devices that must stay silent live in a network namespace the test makes, reached
// through a link where every request goes unanswered.
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "posix_probe_labs.h"
#include "posix_tool.h"
#include "support/files.h"
#include "support/posix_netns.h"

namespace nvx::test {
namespace {

struct MacCase {
    const char* label;
    const char* mac;       // given with --mac
    const char* registry;  // registry file contents; null: no file
    int status;
    const char* state;
};
void PrintTo(const MacCase& c, std::ostream* os) {
    *os << c.label;
}

class ToolProbeMac : public ::testing::TestWithParam<MacCase> {};

TEST_P(ToolProbeMac, PlaceholderReachesTheDeviceOnlyThroughItsMac) {
    NVX_REQUIRE_TOOL();
    if (!NamedNetnsUnavailable().empty()) GTEST_SKIP() << NamedNetnsUnavailable();
    auto net = DeviceBehindMac::Make();
    ASSERT_NE(net, nullptr) << "could not set up the namespaces";
    const MacCase& c = GetParam();
    TempDir dir;
    ProgramSpec spec =
        net->Tool({"probe", "--tries", "1", "--timeout", "500", "--mac", c.mac, "192.0.0.192"});
    if (c.registry) {
        WriteTextFile(dir.File("registry.ini"), c.registry);
        spec.env = {"NVX_REGISTRY_FILE=" + dir.File("registry.ini")};
    }
    const ProgramResult r = RunProgram(spec, 30000);
    EXPECT_EQ(r.exit_code, c.status) << Show(r);
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_TRUE(Matches(lines[1], std::string("192\\.0\\.0\\.192 +") + c.state + " .*icmp"))
        << lines[1];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolProbeMac,
    ::testing::Values(MacCase{"device_mac", "02-11-22-33-44-55", nullptr, 0, "up"},
                      MacCase{"other_mac", "02-11-22-33-44-66", nullptr, 1, "down"},
                      // The tool obeys the registry as every program using nvx does.
                      MacCase{"arp_route_off", "02:11:22:33:44:55",
                              "[Software\\Kestrova\\Lumenfleet]\nArpRouteExecution=Off\n", 1,
                              "down"}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

TEST(ToolProbe, LoopbackAnswersInTheTable) {
    NVX_REQUIRE_ROOT();
    const ProgramResult r = RunTool({"probe", "127.0.0.1", "localhost"});
    ASSERT_EQ(r.exit_code, 0) << Show(r);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_TRUE(Matches(lines[0], "ADDRESS +STATE +TIME +PROBE")) << lines[0];
    EXPECT_TRUE(Matches(lines[1], "127\\.0\\.0\\.1 +up +[0-9]+\\.[0-9]{3} +icmp")) << lines[1];
    EXPECT_TRUE(Matches(lines[2], "localhost +up +[0-9]+\\.[0-9]{3} +icmp")) << lines[2];
}

TEST(ToolProbe, LoopbackAnswersInJson) {
    NVX_REQUIRE_ROOT();
    const ProgramResult r = RunTool({"probe", "--json", "127.0.0.1"});
    ASSERT_EQ(r.exit_code, 0) << Show(r);
    EXPECT_TRUE(
        Matches(r.out,
                "\\{\"address\":\"127\\.0\\.0\\.1\",\"state\":\"up\",\"ms\":[0-9]+\\.[0-9]{3},"
                "\"probe\":\"icmp\"\\}\n"))
        << r.out;
}

// The silent device comes first but is known last: rows keep the order given.
TEST(ToolProbe, SilentDeviceIsDownAndStatusIsOne) {
    NVX_REQUIRE_SILENT_NETWORK(net);
    const ProgramResult r = RunProgram(
        net->Tool({"probe", "--tries", "2", "--timeout", "300", kSilent, "127.0.0.1"}), 30000);
    ASSERT_EQ(r.exit_code, 1) << Show(r);
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_TRUE(Matches(lines[1], "198\\.51\\.100\\.7 +down +- +icmp")) << lines[1];
    EXPECT_TRUE(Matches(lines[2], "127\\.0\\.0\\.1 +up +[0-9]+\\.[0-9]{3} +icmp")) << lines[2];
    EXPECT_EQ(r.err, "");
}

TEST(ToolProbe, SilentDeviceIsDownInJson) {
    NVX_REQUIRE_SILENT_NETWORK(net);
    const ProgramResult r = RunProgram(
        net->Tool({"probe", "--json", "--tries", "1", "--timeout", "200", "127.0.0.1", kSilent}),
        30000);
    ASSERT_EQ(r.exit_code, 1) << Show(r);
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_TRUE(
        Matches(lines[0],
                "\\{\"address\":\"127\\.0\\.0\\.1\",\"state\":\"up\",\"ms\":[0-9]+\\.[0-9]{3},"
                "\"probe\":\"icmp\"\\}"))
        << lines[0];
    EXPECT_EQ(lines[1],
              "{\"address\":\"198.51.100.7\",\"state\":\"down\",\"ms\":null,\"probe\":\"icmp\"}");
}

// Each try waits the whole time-out, so the tries and the time-out show in how long a
// silent device takes; several devices at once take the time of one.
TEST(ToolProbe, TriesTimeOutAndJobsShapeHowLongSilenceTakes) {
    NVX_REQUIRE_SILENT_NETWORK(net);
    const auto timed = [&](const std::vector<std::string>& args) {
        const auto start = std::chrono::steady_clock::now();
        const ProgramResult r = RunProgram(net->Tool(args), 30000);
        EXPECT_EQ(r.exit_code, 1) << Show(r);
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    };
    const long long three_tries = timed({"probe", "--tries", "3", "--timeout", "300", kSilent});
    EXPECT_GE(three_tries, 900);
    const long long parallel =
        timed({"probe", "-j", "2", "--tries", "1", "--timeout", "600", kSilent, kSilent2});
    EXPECT_GE(parallel, 600);
    EXPECT_LT(parallel, 1150);
    const long long serial =
        timed({"probe", "-j1", "--tries", "1", "--timeout", "600", kSilent, kSilent2});
    EXPECT_GE(serial, 1200);
}

TEST(ToolProbe, AddressFileKeepsItsOrderAndSkipsComments) {
    NVX_REQUIRE_ROOT();
    TempDir dir;
    const std::string list = dir.File("devices.txt");
    WriteTextFile(list, "# print room\n127.0.0.1\n\n   localhost   # this host\r\n#127.0.0.2\n");
    const ProgramResult r = RunTool({"probe", "-f", list, "127.0.0.3"});
    ASSERT_EQ(r.exit_code, 0) << Show(r);
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[1].substr(0, 10), "127.0.0.3 ");  // the command line's words come first
    EXPECT_EQ(lines[2].substr(0, 10), "127.0.0.1 ");
    EXPECT_EQ(lines[3].substr(0, 10), "localhost ");
}

TEST(ToolProbe, AddressFileErrorsNameTheFileAndLine) {
    NVX_REQUIRE_TOOL();
    TempDir dir;
    const std::string list = dir.File("devices.txt");
    WriteTextFile(list, "127.0.0.1\n# fine so far\n10.1.2\n");
    struct Case {
        std::vector<std::string> args;
        std::string names;
    } cases[] = {
        {{"probe", "-f", list}, list + ":3: '10.1.2' is not an IPv4 address"},
        {{"probe", "-f", dir.File("missing.txt")},
         "cannot read the address file '" + dir.File("missing.txt") + "'"},
        {{"probe", "-f", dir.path().string()}, "the address file '" + dir.path().string() + "'"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = RunTool(c.args);
        EXPECT_EQ(r.exit_code, 2) << Show(r);
        EXPECT_EQ(r.out, "");
        ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
    }
}

TEST(ToolProbe, AddressesFromStandardInput) {
    NVX_REQUIRE_ROOT();
    ProgramSpec spec = ToolSpec({"probe", "--json", "-f", "-"});
    spec.stdin_text = "localhost\n# nothing here\n127.0.0.1\n";
    const ProgramResult r = RunProgram(spec, 30000);
    ASSERT_EQ(r.exit_code, 0) << Show(r);
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0].rfind("{\"address\":\"localhost\",\"state\":\"up\"", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("{\"address\":\"127.0.0.1\",\"state\":\"up\"", 0), 0u) << lines[1];
}

// IPX addresses get the IPX probe; without IPX on the host the tool says why they
// have no socket (exit 4, no probe named). Nothing is sent: no IPX socket opens.
TEST(ToolProbe, IpxAddressWithoutIpxIsDownAndSaysWhy) {
    NVX_REQUIRE_TOOL();
    ProgramSpec spec =
        ToolSpec({"probe", "--tries", "1", "--timeout", "100", "0000000A:00A0C9123456"});
    spec.env = {"NVX_IPX_OVER_UDP=Off"};
    const ProgramResult r = RunProgram(spec, 30000);
    EXPECT_EQ(r.exit_code, 4) << Show(r);
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_TRUE(Matches(lines[1], "0000000A:00A0C9123456 +no_socket +- +-")) << lines[1];
    const std::vector<std::string> notes = Lines(r.err);
    ASSERT_EQ(notes.size(), 1u) << r.err;
    EXPECT_NE(notes[0].find("IPX is not available on this host"), std::string::npos);
    EXPECT_NE(notes[0].find("IPXOverUDP"), std::string::npos);
}

// Without raw sockets the probes fall back to SNMP: said once, with the way out, and
// the community never shown, not even in the process list.
TEST(ToolProbe, UnprivilegedUserIsToldOnceAboutTheSnmpFallback) {
    NVX_REQUIRE_SILENT_NETWORK(net);
    const std::string secret = "n0t-for-your-eyes";
    Program tool(net->Tool({"probe", "--community", secret, "--tries", "1", "--timeout", "1500",
                            kSilent, kSilent2, "127.0.0.1"},
                           /*drop=*/true));
    ASSERT_TRUE(tool.started());
    ASSERT_TRUE(
        tool.WaitFor([](const std::string&,
                        const std::string& err) { return err.find('\n') != std::string::npos; },
                     10000))
        << tool.err();
    std::ifstream cmdline("/proc/" + std::to_string(tool.pid()) + "/cmdline");
    const std::string words((std::istreambuf_iterator<char>(cmdline)),
                            std::istreambuf_iterator<char>());
    EXPECT_NE(words.find("--community"), std::string::npos);
    EXPECT_EQ(words.find(secret), std::string::npos);

    const ProgramResult r = tool.Finish(30000);
    EXPECT_EQ(r.exit_code, 1) << Show(r);
    const std::vector<std::string> notes = Lines(r.err);
    ASSERT_EQ(notes.size(), 1u) << r.err;
    EXPECT_NE(notes[0].find("fall back to SNMP"), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find("run nvx as root"), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find(std::string("setcap cap_net_raw+ep ") + ToolPath()), std::string::npos)
        << notes[0];
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(Matches(lines[i], "[0-9.]+ +down +- +snmp")) << lines[i];
    EXPECT_EQ((r.out + r.err).find(secret), std::string::npos);
}

// The same on the host's own loopback, for any user: root runs the tool as nobody, a
// user without raw sockets runs it as itself. Whether 127.0.0.1 answers SNMP depends
// on the host, so only the probe and the notice are checked.
TEST(ToolProbe, WithoutRawSocketsLoopbackIsProbedBySnmp) {
    NVX_REQUIRE_TOOL();
    const int raw = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (raw >= 0) close(raw);
    if (raw >= 0 && geteuid() != 0) GTEST_SKIP() << "this user may open raw sockets";
    ProgramSpec spec =
        ToolSpec({"probe", "--tries", "1", "--timeout", "300", "127.0.0.1", "localhost"});
    if (geteuid() == 0)
        spec.before_exec = [] {
            return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
        };
    const ProgramResult r = RunProgram(spec, 30000);
    EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1) << Show(r);
    ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("fall back to SNMP"), std::string::npos) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_TRUE(Matches(lines[1], "127\\.0\\.0\\.1 +(up +[0-9]+\\.[0-9]{3}|down +-) +snmp"))
        << lines[1];
    EXPECT_TRUE(Matches(lines[2], "localhost +(up +[0-9]+\\.[0-9]{3}|down +-) +snmp")) << lines[2];
}

// The community can come from a file, kept out of process lists altogether.
TEST(ToolProbe, CommunityFileIsReadAndNeverShown) {
    NVX_REQUIRE_SILENT_NETWORK(net);
    TempDir dir;
    const std::string file = dir.File("community");
    WriteTextFile(file, "s3cret-from-file\r\nsecond line ignored\n");
    chmod(dir.path().c_str(), 0755);
    chmod(file.c_str(), 0644);
    const ProgramResult r = RunProgram(
        net->Tool({"probe", "--community-file", file, "--tries", "1", "--timeout", "100", kSilent},
                  /*drop=*/true),
        30000);
    EXPECT_EQ(r.exit_code, 1) << Show(r);
    EXPECT_EQ((r.out + r.err).find("s3cret"), std::string::npos);
}

TEST(ToolProbe, ProgressLineOnlyWhenStderrIsATerminal) {
    NVX_REQUIRE_SILENT_NETWORK(net);
    const std::vector<std::string> args = {"probe",     "-j",  "1",     "--tries", "1",
                                           "--timeout", "500", kSilent, kSilent2,  "127.0.0.1"};
    ProgramSpec on_terminal = net->Tool(args);
    on_terminal.stderr_on_terminal = true;
    const ProgramResult shown = RunProgram(on_terminal, 30000);
    EXPECT_EQ(shown.exit_code, 1) << Show(shown);
    EXPECT_NE(shown.err.find("\rprobed 1 of 3, 0 up"), std::string::npos) << shown.err;
    EXPECT_EQ(shown.out.find("probed"), std::string::npos) << shown.out;
    EXPECT_EQ(Lines(shown.out).size(), 4u) << shown.out;

    const ProgramResult piped = RunProgram(net->Tool(args), 30000);
    EXPECT_EQ(piped.exit_code, 1) << Show(piped);
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(Lines(piped.out).size(), 4u) << piped.out;
}

// Ranges expand in place, answering and silent devices keep their rows, and --stats
// sums them up on stderr.
TEST(ToolProbe, RangesExpandInPlaceAndStatsSumThemUp) {
    NVX_REQUIRE_SILENT_NETWORK(net);
    if (geteuid() != 0) GTEST_SKIP() << "ICMP probes need raw sockets (root)";
    const ProgramResult r =
        RunProgram(net->Tool({"probe", "--stats", "--tries", "1", "--timeout", "300",
                              "198.51.100.7-198.51.100.8", "127.0.0.0/30"}),
                   30000);
    ASSERT_EQ(r.exit_code, 1) << Show(r);
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_TRUE(Matches(lines[1], "198\\.51\\.100\\.7 +down +- +icmp")) << lines[1];
    EXPECT_TRUE(Matches(lines[2], "198\\.51\\.100\\.8 +down +- +icmp")) << lines[2];
    EXPECT_TRUE(Matches(lines[3], "127\\.0\\.0\\.1 +up +[0-9]+\\.[0-9]{3} +icmp")) << lines[3];
    EXPECT_TRUE(Matches(lines[4], "127\\.0\\.0\\.2 +up +[0-9]+\\.[0-9]{3} +icmp")) << lines[4];
    const std::string ms = "[0-9]+\\.[0-9]{3}";
    EXPECT_TRUE(Matches(r.err, "2 up, 2 down; answers in ms: min " + ms + ", median " + ms +
                                   ", p95 " + ms + ", max " + ms + "\n"))
        << r.err;
}

TEST(ToolProbe, RangesAndIntervalsOutOfBoundsAreRefusedBeforeAnythingIsSent) {
    NVX_REQUIRE_TOOL();
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        const char* says;
    } cases[] = {
        {{"probe", "10.0.0.0/15"}, 2, "at most 65536"},
        {{"probe", "10.0.0.9-10.0.0.1"}, 2, "ends before it begins"},
        {{"probe", "--interval", "60001", "127.0.0.1"}, 2, "interval '60001'"},
        {{"probe", "-i", "x", "127.0.0.1"}, 2, "interval 'x'"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = RunTool(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << Show(r);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << Show(r);
        EXPECT_EQ(r.out, "") << Show(r);
    }
}

}  // namespace
}  // namespace nvx::test
