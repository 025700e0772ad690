// nvx probe for monitoring: every outcome told apart in each format with its exit
// status, rounds with loss against a device that drops every second request, a
// Prometheus page promtool accepts, CSV that reads back as the JSON says, Ctrl-C with
// placeholder targets, and input refused with an escaped message.
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "posix_probe_labs.h"
#include "posix_tool.h"
#include "support/files.h"
#include "support/posix_netns.h"
#include "support/temp_registry.h"

namespace nvx::test {
namespace {

constexpr const char* kUnrouted = "203.0.113.9";  // no route in the namespace: the send fails

struct OutcomeCase {
    const char* label;
    const char* address;
    std::vector<std::string> extra;  // options before the address
    bool dns_off;                    // names go unresolved (no look-up at all)
    bool as_nobody;                  // no raw, no ICMP datagram sockets
    const char* state;
    const char* time;  // the table's TIME pattern
    const char* probe;
    int status;
};
void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.label;
}

class ToolProbeOutcome : public ::testing::TestWithParam<OutcomeCase> {};

// Each outcome through the table, JSON, CSV and Prometheus, with its exit status.
TEST_P(ToolProbeOutcome, EachOutcomeInEveryFormat) {
    NVX_REQUIRE_SILENT_NETWORK(net);
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const OutcomeCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> env;
    if (c.dns_off) {
        WriteTextFile(dir.File("registry.ini"),
                      std::string("[") + kConfigSection + "]\nDNSLookup=Off\n");
        env.push_back("NVX_REGISTRY_FILE=" + dir.File("registry.ini"));
    }
    auto run = [&](const std::vector<std::string>& format) {
        std::vector<std::string> args = {"probe", "--tries", "1", "--timeout", "200"};
        args.insert(args.end(), format.begin(), format.end());
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.push_back(c.address);
        ProgramSpec spec = net->Tool(args, c.as_nobody);
        spec.env = env;
        return RunProgram(spec, 30000);
    };
    const std::string probe_json =
        std::string(c.probe) == "-" ? "null" : "\"" + std::string(c.probe) + "\"";
    const std::string probe_csv = std::string(c.probe) == "-" ? "" : c.probe;

    const ProgramResult table = run({});
    EXPECT_EQ(table.exit_code, c.status) << Show(table);
    const std::vector<std::string> lines = Lines(table.out);
    ASSERT_EQ(lines.size(), 2u) << Show(table);
    EXPECT_TRUE(
        Matches(lines[1], std::string(c.address) + " +" + c.state + " +" + c.time + " +" + c.probe))
        << lines[1];

    const ProgramResult json = run({"--format", "json"});
    EXPECT_EQ(json.exit_code, c.status) << Show(json);
    const std::string ms = std::string(c.time) == "-" ? "null" : "[0-9]+\\.[0-9]{3}";
    EXPECT_TRUE(Matches(json.out, "\\{\"address\":\"" + std::string(c.address) + "\",\"state\":\"" +
                                      c.state + "\",\"ms\":" + ms + ",\"probe\":" + probe_json +
                                      "(,\"error\":[0-9]+)?\\}\n"))
        << json.out;

    const ProgramResult csv = run({"--format", "csv", "--no-header"});
    EXPECT_EQ(csv.exit_code, c.status) << Show(csv);
    const std::string csv_ms = std::string(c.time) == "-" ? "" : "[0-9]+\\.[0-9]{3}";
    EXPECT_TRUE(Matches(csv.out, std::string(c.address) + "," + c.state + "," + csv_ms + "," +
                                     probe_csv + ",[0-9]*\r\n"))
        << csv.out;

    const ProgramResult prom = run({"--format", "prometheus"});
    EXPECT_EQ(prom.exit_code, c.status) << Show(prom);
    const std::string labels = "\\{address=\"" + std::string(c.address) + "\"" +
                               (probe_csv.empty() ? "" : ",probe=\"" + probe_csv + "\"") + "\\}";
    const bool up = std::string(c.state) == "up";
    EXPECT_TRUE(std::regex_search(
        prom.out, std::regex("\nnvx_probe_up" + labels + " " + (up ? "1" : "0") + "\n")))
        << prom.out;
    EXPECT_TRUE(std::regex_search(prom.out, std::regex("\nnvx_probe_targets\\{outcome=\"" +
                                                       std::string(c.state) + "\"\\} 1\n")))
        << prom.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolProbeOutcome,
    ::testing::Values(
        OutcomeCase{
            "answering", "127.0.0.1", {}, false, false, "up", "[0-9]+\\.[0-9]{3}", "icmp", 0},
        OutcomeCase{"silent", kSilent, {}, false, false, "down", "-", "icmp", 1},
        OutcomeCase{
            "unresolvable_name", "printer.test", {}, true, false, "unresolved", "-", "-", 3},
        OutcomeCase{
            "bad_address", "FFFFFFFF.00A0C9123456", {}, false, false, "bad_address", "-", "-", 3},
        OutcomeCase{"send_refused", kUnrouted, {}, false, false, "send_failed", "-", "icmp", 4},
        OutcomeCase{
            "no_socket", "127.0.0.1", {"--probe", "icmp"}, false, true, "no_socket", "-", "-", 4}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

// The far side gets two devices: one that answers every echo request, one whose
// firewall drops every second one.
bool AddDevices(const SilentNetwork& net) {
    const Netns& far = net.far_side();
    return far.IpOk({"addr", "add", "198.51.100.2/24", "dev", "nvx1"}) &&
           far.IpOk({"addr", "add", "198.51.100.3/24", "dev", "nvx1"}) &&
           far.IpOk({"link", "set", "nvx1", "up"}) && [&] {
               ProgramSpec nft =
                   Command({"/usr/sbin/ip", "netns", "exec", far.name(), "nft", "-f", "-"});
               nft.stdin_text =
                   "table ip nvxtest {\n chain input {\n  type filter hook input priority 0;\n"
                   "  ip daddr 198.51.100.3 icmp type echo-request numgen inc mod 2 == 1 drop\n"
                   " }\n}\n";
               return RunProgram(nft, 10000).exit_code == 0;
           }();
}

// Three rounds to an answering device, to one that drops every second request and to
// a silent one: the counts, the loss and each round's answer.
TEST(ToolProbeRounds, CountsLossAndEachRoundsAnswer) {
    NVX_REQUIRE_SILENT_NETWORK(net);
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    ASSERT_TRUE(AddDevices(*net)) << "could not set up the devices (nft installed?)";
    const ProgramResult r = RunProgram(
        net->Tool({"probe", "-C", "3", "-p", "150", "198.51.100.2", "198.51.100.3", kSilent}),
        30000);
    EXPECT_EQ(r.exit_code, 1) << Show(r);
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 4u) << Show(r);
    const std::string ms = "[0-9]+\\.[0-9]{3}";
    EXPECT_TRUE(Matches(lines[0],
                        "ADDRESS +STATE +TIME +PROBE +SENT +RECV +LOSS +MIN +AVG +MAX "
                        "+STDDEV +R1 +R2 +R3"))
        << lines[0];
    EXPECT_TRUE(Matches(lines[1], "198\\.51\\.100\\.2 +up +" + ms + " +icmp +3 +3 +0\\.0% +" + ms +
                                      " +" + ms + " +" + ms + " +" + ms + " +" + ms + " +" + ms +
                                      " +" + ms))
        << lines[1];
    EXPECT_TRUE(Matches(lines[2], "198\\.51\\.100\\.3 +up +" + ms + " +icmp +3 +2 +33\\.3% +" + ms +
                                      " +" + ms + " +" + ms + " +" + ms + " +" + ms + " +- +" + ms))
        << lines[2];
    EXPECT_TRUE(Matches(lines[3],
                        "198\\.51\\.100\\.7 +down +- +icmp +3 +0 +100\\.0% +- +- +- +- "
                        "+- +- +-"))
        << lines[3];
}

// The page of a run with every kind of row passes promtool; CSV read back by Python's
// csv module holds the values the JSON of the same list holds.
TEST(ToolProbeFormats, PrometheusPassesPromtoolAndCsvReadsBackAsJson) {
    NVX_REQUIRE_SILENT_NETWORK(net);
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    if (access("/usr/bin/promtool", X_OK) != 0)
        GTEST_SKIP() << "promtool is not installed (Debian package prometheus; scripts/test.sh "
                        "installs it)";
    const std::vector<std::string> list = {
        "127.0.0.1", "localhost", kSilent, kUnrouted, "FFFFFFFF.00A0C9123456", "127.0.0.1"};
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"probe", "-c", "2", "-p", "100", "--timeout", "100"});
        args.insert(args.end(), list.begin(), list.end());
        return RunProgram(net->Tool(args), 30000);
    };
    const ProgramResult prom = run({"--format", "prometheus", "--stats"});
    EXPECT_EQ(prom.exit_code, 4) << Show(prom);
    TempDir dir;
    WriteTextFile(dir.File("page.prom"), prom.out);
    const ProgramResult check = RunProgram(
        Command({"/bin/sh", "-c", "/usr/bin/promtool check metrics < " + dir.File("page.prom")}),
        30000);
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err << prom.out;

    const ProgramResult csv = run({"--format", "csv"});
    const ProgramResult json = run({"--format", "json"});
    WriteTextFile(dir.File("rows.csv"), csv.out);
    WriteTextFile(dir.File("rows.json"), json.out);
    // Times differ from one run to the next: each is compared as a number of
    // milliseconds with three decimals, everything else as it stands.
    const std::string script =
        "import csv, json, re, sys\n"
        "rows = list(csv.DictReader(open(sys.argv[1], newline='')))\n"
        "objs = [json.loads(l) for l in open(sys.argv[2])]\n"
        "assert len(rows) == len(objs) == 6, (len(rows), len(objs))\n"
        "timed = {'ms', 'min_ms', 'avg_ms', 'max_ms', 'stddev_ms'}\n"
        "for r, o in zip(rows, objs):\n"
        "    assert set(r) == set(o) | {'error'} or set(r) == set(o), (sorted(r), sorted(o))\n"
        "    for k, v in r.items():\n"
        "        j = o.get(k)\n"
        "        if j is None:\n"
        "            assert v == '', (k, v, o)\n"
        "        elif k in timed:\n"
        "            assert re.fullmatch(r'[0-9]+\\.[0-9]{3}', v), (k, v)\n"
        "        elif isinstance(j, float):\n"
        "            assert abs(float(v) - j) < 1e-9, (k, v, j)\n"
        "        else:\n"
        "            assert v == str(j), (k, v, j)\n"
        "print('same')\n";
    WriteTextFile(dir.File("compare.py"), script);
    const ProgramResult compare =
        RunProgram(Command({"/usr/bin/env", "python3", dir.File("compare.py"), dir.File("rows.csv"),
                            dir.File("rows.json")}),
                   30000);
    EXPECT_EQ(compare.exit_code, 0) << compare.out << compare.err << csv.out << json.out;
    EXPECT_EQ(compare.out, "same\n");
}

// Ctrl-C while placeholder targets wait on five tries of 4 s: the tool ends within
// 20 ms of the stop plus its commands, prints every row (those not known as stopped),
// says so and exits 130.
TEST(ToolProbeInterrupt, CtrlCWithPlaceholderTargetsPrintsEveryRowAndSaysSo) {
    NVX_REQUIRE_TOOL();
    if (!NamedNetnsUnavailable().empty()) GTEST_SKIP() << NamedNetnsUnavailable();
    auto net = DeviceBehindMac::Make();
    ASSERT_NE(net, nullptr) << "could not set up the namespaces";
    // A MAC address nothing has: the placeholder stays silent.
    Program tool(
        net->Tool({"probe", "--tries", "5", "--timeout", "4000", "--mac", "02-11-22-33-44-66",
                   "192.0.0.192", "192.0.0.192", "127.0.0.1", "198.51.100.9"}));
    ASSERT_TRUE(tool.started());
    ASSERT_TRUE(tool.WaitFor(
        [](const std::string& out, const std::string&) { return out.find("ADDRESS") == 0; },
        10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto stopped_at = std::chrono::steady_clock::now();
    tool.Signal(SIGINT);
    const ProgramResult r = tool.Finish(10000);
    const auto took = std::chrono::steady_clock::now() - stopped_at;
    EXPECT_LT(took, std::chrono::milliseconds(1000)) << "20 ms, the commands under way, slack";
    EXPECT_EQ(r.exit_code, 130) << Show(r);
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 5u) << Show(r);
    EXPECT_TRUE(Matches(lines[1], "192\\.0\\.0\\.192 +stopped +- +icmp")) << lines[1];
    EXPECT_TRUE(Matches(lines[2], "192\\.0\\.0\\.192 +stopped +- +-")) << lines[2];
    EXPECT_TRUE(Matches(lines[3], "127\\.0\\.0\\.1 +up +[0-9]+\\.[0-9]{3} +icmp")) << lines[3];
    EXPECT_TRUE(Matches(lines[4], "198\\.51\\.100\\.9 +stopped +- +icmp")) << lines[4];
    EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
}

struct InputCase {
    const char* label;
    std::vector<std::string> args;
    std::string file;  // written to FILE, whose path replaces "FILE" in args
    int status;
    const char* message;  // part of stderr
};
void PrintTo(const InputCase& c, std::ostream* os) {
    *os << c.label;
}

class ToolProbeInputs : public ::testing::TestWithParam<InputCase> {};

// Input the tool takes as documented, and input it refuses with a message that shows
// every byte it echoes escaped.
TEST_P(ToolProbeInputs, TakenOrRefusedWithItsMessage) {
    NVX_REQUIRE_TOOL();
    const InputCase& c = GetParam();
    // A list taken whole answers on the loopback only by ICMP, which needs root.
    if (c.status == 0 && geteuid() != 0) GTEST_SKIP() << "ICMP probes need raw sockets (root)";
    TempDir dir;
    std::vector<std::string> args = c.args;
    for (std::string& a : args) {
        if (a != "FILE") continue;
        WriteTextFile(dir.File("input"), c.file);
        a = dir.File("input");
    }
    // --tries 1 --timeout 100 after the case's words, so that a list that runs ends soon.
    args.insert(args.begin(), {"probe", "--tries", "1", "--timeout", "100"});
    const ProgramResult r = RunTool(args);
    EXPECT_EQ(r.exit_code, c.status) << Show(r);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << Show(r);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "a raw ESC reached the terminal";
    EXPECT_EQ(r.err.find('\x07'), std::string::npos) << "a raw BEL reached the terminal";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolProbeInputs,
    ::testing::Values(
        InputCase{
            "combined_short_options", {"-sj4", "--no-header", "-u", "10.1.2.300"}, "", 2, "is not"},
        InputCase{"tabs_in_address_file",
                  {"--format=csv", "-f", "FILE"},
                  "\t127.0.0.1\t# a tab before and after\n127.0.0.2\tsite=x\n",
                  0,
                  ""},
        InputCase{"community_file_endless",
                  {"--community-file", "/dev/zero", "127.0.0.1"},
                  "",
                  2,
                  "has no line end in its first 4096 bytes"},
        InputCase{"community_file_nul",
                  {"--community-file", "FILE", "127.0.0.1"},
                  std::string("pub\0lic-secret\n", 15),
                  2,
                  "holds a NUL byte"},
        InputCase{"range_with_controls",
                  {"10.0.0.0/\x1b]2;owned\x07"},
                  "",
                  2,
                  "'10.0.0.0/\\x1b]2;owned\\x07' is not a network"},
        InputCase{
            "option_with_controls", {"--\x1b]2;x\x07"}, "", 2, "unknown option '--\\x1b]2;x\\x07'"},
        InputCase{"c1_control_in_range",
                  {"10.0.0.0/\xc2\x9b"
                   "1m"},
                  "",
                  2,
                  "\\xc2\\x9b"},
        InputCase{
            "count_and_loop", {"-c", "2", "-l", "127.0.0.1"}, "", 2, "give one of -c, -C and -l"},
        InputCase{"loop_as_prometheus",
                  {"-l", "--format", "prometheus", "127.0.0.1"},
                  "",
                  2,
                  "nvx serve"},
        InputCase{"unknown_format",
                  {"--format", "xml", "127.0.0.1"},
                  "",
                  2,
                  "format 'xml' is not table, json, csv or prometheus"},
        InputCase{"unknown_probe",
                  {"--probe", "tcp", "127.0.0.1"},
                  "",
                  2,
                  "probe 'tcp' is not auto, icmp, snmp or icmp-then-snmp"}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

}  // namespace
}  // namespace nvx::test

namespace nvx::test {
namespace {

struct SilentServerCase {
    const char* label;
    std::vector<std::string> queries;
};

class ToolResolveConcurrency : public ::testing::TestWithParam<SilentServerCase> {};

// Four names, or four IPv6 addresses, behind a name server that never answers (a
// silent address of the namespace, named in a resolv.conf bound over the real one in a
// mount namespace of the tool's own): looked up at once, they take about one look-up's
// time, not four, and come out in the order given. (Four at a time: more threads asking
// at once grow the C library's shared resolver table under a lock ThreadSanitizer
// cannot see, which it then reports as a race.)
TEST_P(ToolResolveConcurrency, QueriesBehindASilentServerAreLookedUpAtOnce) {
    NVX_REQUIRE_SILENT_NETWORK(net);
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    TempDir dir;
    WriteTextFile(dir.File("resolv.conf"), std::string("nameserver ") + kSilent + "\n");
    const std::vector<std::string>& names = GetParam().queries;
    std::vector<std::string> args = {"resolve", "-4"};
    args.insert(args.end(), names.begin(), names.end());
    ProgramSpec spec = net->Tool(args);
    const std::function<bool()> enter = spec.before_exec;
    const std::string conf = dir.File("resolv.conf");
    spec.before_exec = [enter, conf] {
        return enter() && unshare(CLONE_NEWNS) == 0 &&
               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    };
    spec.env = {"RES_OPTIONS=timeout:1 attempts:1"};
    const auto started = std::chrono::steady_clock::now();
    const ProgramResult r = RunProgram(spec, 30000);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(r.exit_code, 1) << Show(r);
    EXPECT_LT(took, std::chrono::milliseconds(3000)) << "one after another would take 4 s";
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 5u) << Show(r);
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_TRUE(Matches(
            lines[i + 1], std::regex_replace(names[i], std::regex("\\."), "\\.") + " +unresolved"))
            << lines[i + 1];
}

INSTANTIATE_TEST_SUITE_P(
    Queries, ToolResolveConcurrency,
    ::testing::Values(SilentServerCase{"names", {"lp1.test", "lp2.test", "lp3.test", "lp4.test"}},
                      SilentServerCase{"ipv6_addresses",
                                       {"2001:db8:100::9", "2001:db8:100::a", "2001:db8:100::b",
                                        "fe80::9%nvx0"}}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

}  // namespace
}  // namespace nvx::test
