// nvx listen: two listeners of one port each print a datagram sent to it, with its
// true sender, and Ctrl-C leaves cleanly.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "posix_tool.h"
#include "posix_udp.h"
#include "support/net.h"
#include "support/posix_netns.h"
#include "support/posix_process.h"
#include "support/posix_trap_daemon.h"

namespace nvx::test {
namespace {

constexpr uint16_t kControlOffset = 10000;

// A port that is free now, with its control port free too (test::FreePortPair).
uint16_t SharablePort() {
    return FreePortPair(kDatagram, kControlOffset);
}

// The bytes in hex, with blanks between them when spaced.
std::string Hex(const std::string& data, bool spaced = false) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : data) {
        const auto b = static_cast<unsigned char>(c);
        if (spaced && !out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

bool Ready(const Program& p) {
    return p.err().find("receiving what is sent to UDP port") != std::string::npos;
}

// Table listeners print the first 16 bytes in hex: whether one has shown this payload.
bool TableShows(const std::string& out, const std::string& payload) {
    const std::string shown =
        Hex(payload.substr(0, 16), true) + (payload.size() > 16 ? " ..." : "");
    return out.find(std::to_string(payload.size()) + " bytes  " + shown) != std::string::npos;
}

// Sends numbered datagrams (at most 40, each given 250 ms) until one of them has
// shown on every listener; that payload, or "" when none did.
std::string SendUntilAllShow(Udp& sender, uint16_t port, const std::vector<Program*>& listeners,
                             const std::string& tag) {
    for (int k = 0; k < 40; ++k) {
        const std::string payload = tag + " " + std::to_string(k) + " from the test";
        if (!sender.SendTo(port, payload)) return "";
        bool all = true;
        for (Program* p : listeners)
            all = all &&
                  p->WaitFor(
                      [&](const std::string& out, auto&) { return TableShows(out, payload); }, 250);
        if (all) return payload;
    }
    return "";
}

TEST(ToolListen, TwoListenersOfOnePortBothGetADatagramWithItsTrueSender) {
    NVX_REQUIRE_TOOL();
    const uint16_t port = SharablePort();
    ASSERT_NE(port, 0) << "no free port pair";
    Program table(ToolSpec({"listen", std::to_string(port)}));
    ASSERT_TRUE(table.WaitFor([&](auto&, auto&) { return Ready(table); }, 10000)) << table.err();
    Program json(ToolSpec({"listen", "--json", std::to_string(port)}));
    ASSERT_TRUE(json.WaitFor([&](auto&, auto&) { return Ready(json); }, 10000)) << json.err();

    Udp sender;
    const uint16_t from = sender.Bind(htonl(INADDR_LOOPBACK), 0);
    ASSERT_NE(from, 0);
    // The second listener registers with the first after a pause of its own: send until
    // one datagram has reached both (bounded).
    std::string payload;
    bool both = false;
    for (int k = 0; k < 40 && !both; ++k) {
        payload = "trap " + std::to_string(k) + " \x01\x80\xff from the test";
        ASSERT_TRUE(sender.SendTo(port, payload));
        const std::string in_json = "\"data\":\"" + Hex(payload) + "\"";
        both = json.WaitFor([&](const std::string& out,
                                auto&) { return out.find(in_json) != std::string::npos; },
                            250) &&
               table.WaitFor(
                   [&](const std::string& out, auto&) { return TableShows(out, payload); }, 250);
    }
    ASSERT_TRUE(both) << "table:\n" << table.out() << "\njson:\n" << json.out();

    const std::string sender_text = "127.0.0.1:" + std::to_string(from);
    const std::regex row("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}  " +
                         std::regex_replace(sender_text, std::regex("\\."), "\\.") + "  " +
                         std::to_string(payload.size()) +
                         " bytes  74 72 61 70 20 [0-9a-f ]+ \\.\\.\\.");
    bool row_seen = false;
    for (const std::string& line : Lines(table.out()))
        row_seen = row_seen || std::regex_match(line, row);
    EXPECT_TRUE(row_seen) << table.out();
    const std::string json_tail = "\"from\":\"127.0.0.1\",\"port\":" + std::to_string(from) +
                                  ",\"length\":" + std::to_string(payload.size()) + ",\"data\":\"" +
                                  Hex(payload) + "\"}";
    EXPECT_NE(json.out().find(json_tail), std::string::npos) << json.out();

    // Ctrl-C: both leave the port and end normally, saying nothing more.
    table.Signal(SIGINT);
    json.Signal(SIGINT);
    for (Program* p : {&table, &json}) {
        const ProgramResult r = p->Finish(10000);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    }
    // The port is free again once both have gone.
    Udp after;
    EXPECT_EQ(after.Bind(htonl(INADDR_ANY), port), port);
}

// A listener whose reader has gone (nvx listen 162 | head -1) leaves the port as
// Ctrl-C does, and the other listener takes the port over.
TEST(ToolListen, ListenerWhoseReaderWentAwayLeavesThePortToTheOther) {
    NVX_REQUIRE_TOOL();
    const uint16_t port = SharablePort();
    ASSERT_NE(port, 0) << "no free port pair";
    Program first(ToolSpec({"listen", std::to_string(port)}));
    ASSERT_TRUE(first.WaitFor([&](auto&, auto&) { return Ready(first); }, 10000)) << first.err();
    Program second(ToolSpec({"listen", std::to_string(port)}));
    ASSERT_TRUE(second.WaitFor([&](auto&, auto&) { return Ready(second); }, 10000)) << second.err();
    Udp sender;
    ASSERT_NE(sender.Bind(htonl(INADDR_LOOPBACK), 0), 0);
    ASSERT_NE(SendUntilAllShow(sender, port, {&first, &second}, "before"), "")
        << first.out() << second.out();

    first.CloseOutput();
    ASSERT_TRUE(sender.SendTo(port, "the write that fails"));
    const ProgramResult gone = first.Finish(10000);
    EXPECT_FALSE(gone.timed_out);
    EXPECT_EQ(gone.signal, 0) << "ended by a signal instead of leaving the port";
    EXPECT_EQ(gone.exit_code, 0) << gone.err;
    EXPECT_EQ(Lines(gone.err).size(), 1u) << gone.err;

    // The second listener now holds the port and still gets what is sent to it.
    EXPECT_NE(SendUntilAllShow(sender, port, {&second}, "after"), "") << second.out();
    second.Signal(SIGINT);
    EXPECT_EQ(second.Finish(10000).exit_code, 0);
}

// The UDP ports (IPv4) the process has sockets bound to, from the host's tables.
std::vector<uint16_t> UdpPortsOf(pid_t pid) {
    std::set<std::string> inodes;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* d = opendir(fds.c_str())) {
        while (const dirent* e = readdir(d)) {
            char link[64] = {0};
            const std::string path = fds + "/" + e->d_name;
            const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
            const std::string text(link, n > 0 ? static_cast<size_t>(n) : 0);
            if (text.rfind("socket:[", 0) == 0) inodes.insert(text.substr(8, text.size() - 9));
        }
        closedir(d);
    }
    std::vector<uint16_t> ports;
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >>
            inode;
        if (inodes.count(inode) && local.size() > 9)
            ports.push_back(static_cast<uint16_t>(std::stoul(local.substr(9), nullptr, 16)));
    }
    return ports;
}

// A datagram longer than any relay, sent straight to each of the listener's own
// sockets (its data socket is bound to every interface: anyone who reaches the host
// can send it), is dropped, and the listener goes on printing what comes after.
TEST(ToolListen, DatagramTooLongForAnyRelayEndsNothing) {
    NVX_REQUIRE_TOOL();
    const uint16_t port = SharablePort();
    ASSERT_NE(port, 0) << "no free port pair";
    Program listener(ToolSpec({"listen", "-c", "1", std::to_string(port)}));
    ASSERT_TRUE(listener.WaitFor([&](auto&, auto&) { return Ready(listener); }, 10000))
        << listener.err();
    Udp sender;
    ASSERT_NE(sender.Bind(htonl(INADDR_LOOPBACK), 0), 0);
    const std::vector<uint16_t> ports = UdpPortsOf(listener.pid());
    ASSERT_GE(ports.size(), 4u) << "the shared, control, data and notice sockets";
    for (const uint16_t p : ports) {
        if (p == port) continue;
        ASSERT_TRUE(sender.SendTo(p, std::string(5000, 'o')));
    }
    const std::string payload = SendUntilAllShow(sender, port, {&listener}, "after");
    EXPECT_NE(payload, "") << listener.err();
    const ProgramResult r = listener.Finish(10000);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("receiving failed"), std::string::npos) << r.err;
}

// A trap daemon that does not share (net-snmp's snmptrapd) on port 162, in a network
// namespace of the test's own: nvx listen fails at once, naming the daemon and its
// process, instead of printing that it receives and receiving nothing.
TEST(ToolListen, PortHeldByATrapDaemonThatDoesNotShareIsNamed) {
    NVX_REQUIRE_TOOL();
    if (!IsRoot()) GTEST_SKIP() << "needs root: port 162 in a namespace of the test's own";
    if (!TrapDaemon::Path()) GTEST_SKIP() << "snmptrapd is not installed";
    const ChildResult r = RunInNewNetns(
        [] {
            ASSERT_EQ(std::system("ip link set lo up"), 0);
            TrapDaemon daemon(162);
            ASSERT_TRUE(daemon.holds_port()) << "snmptrapd did not bind port 162";
            const ProgramResult listen = RunProgram(ToolSpec({"listen", "162"}), 10000);
            EXPECT_FALSE(listen.timed_out) << "nvx listen went on receiving nothing";
            EXPECT_NE(listen.exit_code, 0);
            const std::string named = "snmptrapd (process " + std::to_string(daemon.pid()) +
                                      ") holds it and does not share it";
            EXPECT_NE(listen.err.find(named), std::string::npos) << listen.err;
            EXPECT_EQ(listen.err.find("receiving what is sent"), std::string::npos) << listen.err;
        },
        30000);
    if (r.outcome == ChildOutcome::kSkipped) GTEST_SKIP() << r.detail;
    EXPECT_EQ(r.outcome, ChildOutcome::kPassed) << r.detail;
}

TEST(ToolListen, CountEndsTheListenerByItself) {
    NVX_REQUIRE_TOOL();
    const uint16_t port = SharablePort();
    ASSERT_NE(port, 0) << "no free port pair";
    Program listener(ToolSpec({"listen", "-c", "2", std::to_string(port)}));
    ASSERT_TRUE(listener.WaitFor([&](auto&, auto&) { return Ready(listener); }, 10000))
        << listener.err();
    Udp sender;
    ASSERT_NE(sender.Bind(htonl(INADDR_LOOPBACK), 0), 0);
    ASSERT_TRUE(sender.SendTo(port, "x"));
    ASSERT_TRUE(sender.SendTo(port, "yz"));
    const ProgramResult r = listener.Finish(10000);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_NE(lines[0].find("  1 bytes  78"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("  2 bytes  79 7a"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace nvx::test
