// nvx resolve: answers through the host cache, and the DNSLookup switch obeyed.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "posix_tool.h"
#include "support/files.h"
#include "support/posix_netns.h"
#include "support/temp_registry.h"

namespace nvx::test {
namespace {

// The tool in a network namespace of its own, with a name service of the test's: a
// hosts file, the only source the name service consults there (its own mount
// namespace binds the file and an nsswitch.conf of "hosts: files" over the host's), so
// that no question reaches a name server.
class NameLab {
  public:
    static std::unique_ptr<NameLab> Make(const std::string& hosts) {
        auto ns = Netns::Create("names");
        if (!ns || !ns->IpOk({"link", "set", "lo", "up"})) return nullptr;
        auto lab = std::unique_ptr<NameLab>(new NameLab(std::move(ns)));
        if (!WriteTextFile(lab->dir_.File("hosts"), hosts) ||
            !WriteTextFile(lab->dir_.File("nsswitch.conf"), "hosts: files\n"))
            return nullptr;
        return lab;
    }

    ProgramSpec Tool(const std::vector<std::string>& args) const {
        ProgramSpec spec = ToolSpec(args);
        const std::string netns = "/run/netns/" + ns_->name();
        const std::string hosts = dir_.File("hosts");
        const std::string nsswitch = dir_.File("nsswitch.conf");
        spec.before_exec = [netns, hosts, nsswitch] {
            const int fd = open(netns.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || setns(fd, CLONE_NEWNET) != 0 || unshare(CLONE_NEWNS) != 0) return false;
            // A name service cache daemon would answer from the host's sources instead.
            const bool cache_daemon = access("/var/run/nscd", F_OK) == 0;
            return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0 &&
                   mount(nsswitch.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) == 0 &&
                   (!cache_daemon || mount("tmpfs", "/var/run/nscd", "tmpfs", 0, nullptr) == 0);
        };
        return spec;
    }

  private:
    explicit NameLab(std::unique_ptr<Netns> ns) : ns_(std::move(ns)) {}
    std::unique_ptr<Netns> ns_;
    TempDir dir_;
};

#define NVX_REQUIRE_NAME_LAB(lab, hosts)                                           \
    NVX_REQUIRE_TOOL();                                                            \
    if (!NamedNetnsUnavailable().empty()) GTEST_SKIP() << NamedNetnsUnavailable(); \
    auto lab = NameLab::Make(hosts);                                               \
    ASSERT_NE(lab, nullptr) << "could not set up the namespace"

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

constexpr const char* kLabHosts =
    "127.0.0.1 localhost\n"
    "192.0.2.5 printer5.test\n"
    "2001:db8::5 printer5-v6.test\n"
    "fe80::a linkprinter.test\n";

// One query of an address and what nvx resolve answers: its name and the row's address
// (RFC 5952 for IPv6; an IPv4-mapped address as its IPv4 address), or unresolved.
struct LiteralCase {
    const char* query;
    const char* name;  // null: unresolved
    const char* address;
    bool ipv6;
};

const LiteralCase kLiteralCases[] = {
    {"2001:db8::5", "printer5-v6.test", "2001:db8::5", true},
    {"[2001:DB8:0:0::5]", "printer5-v6.test", "2001:db8::5", true},
    {"fe80::A%lo", "linkprinter.test", "fe80::a%lo", true},
    {"::ffff:192.0.2.5", "printer5.test", "192.0.2.5", false},
    {"192.0.2.5", "printer5.test", "192.0.2.5", false},
    {"2001:db8::99", nullptr, nullptr, true},
    {"::1", nullptr, nullptr, true},
    {"::ffff:192.0.2.99", nullptr, nullptr, false},
    {"192.0.2.99", nullptr, nullptr, false},
};

std::string Pattern(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.\[\]%])"), R"(\$&)");
}

// Addresses of both families in one run: each named through the hosts file, or
// unresolved exactly as an IPv4 address without a name is, in table and JSON.
TEST(ToolResolve, AddressesOfEitherFamilyAreNamedOrUnresolved) {
    NVX_REQUIRE_NAME_LAB(lab, kLabHosts);
    std::vector<std::string> args = {"resolve"};
    for (const LiteralCase& c : kLiteralCases) args.push_back(c.query);
    const ProgramResult table = RunProgram(lab->Tool(args), 30000);
    EXPECT_EQ(table.exit_code, 1) << table.err;
    const std::vector<std::string> lines = Lines(table.out);
    ASSERT_EQ(lines.size(), std::size(kLiteralCases) + 1) << table.out << table.err;
    for (size_t i = 0; i < std::size(kLiteralCases); ++i) {
        const LiteralCase& c = kLiteralCases[i];
        const std::string row =
            c.name ? Pattern(c.query) + " +" + Pattern(c.name) + " +" + Pattern(c.address)
                   : Pattern(c.query) + " +unresolved";
        EXPECT_TRUE(std::regex_match(lines[i + 1], std::regex(row))) << lines[i + 1];
    }

    args.insert(args.begin() + 1, "--json");
    const ProgramResult json = RunProgram(lab->Tool(args), 30000);
    EXPECT_EQ(json.exit_code, 1) << json.err;
    std::string expected;
    for (const LiteralCase& c : kLiteralCases) {
        expected += std::string("{\"query\":\"") + c.query + "\",\"resolved\":";
        if (!c.name) {
            expected += "false}\n";
            continue;
        }
        expected +=
            std::string("true,\"name\":\"") + c.name + "\",\"address\":\"" + c.address + "\"";
        expected += c.ipv6 ? ",\"family\":\"ipv6\"}\n" : "}\n";
    }
    EXPECT_EQ(json.out, expected);

    // Everything named: exit status 0, whichever family -4 or -6 asks of names.
    const ProgramResult named =
        RunProgram(lab->Tool({"resolve", "-4", "2001:db8::5", "-6", "::ffff:192.0.2.5"}), 30000);
    EXPECT_EQ(named.exit_code, 0) << named.err;
    EXPECT_EQ(Lines(named.out).size(), 3u) << named.out;
}

// A name's IPv6 answers come with -6, both families with -4 -6.
TEST(ToolResolve, TheIpv6AnswersOfAName) {
    NVX_REQUIRE_TOOL();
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
