// nvx serve in network namespaces: a real Prometheus scraping it while it probes an
// answering network, a silent one and a device that drops every second request; a
// reload with a changed file; a hundred clients that never read; requests that are
// not HTTP. Every page fetched is checked by promtool. The exporter, Prometheus and
// the test's own HTTP client run inside the namespace, on its loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "posix_tool.h"
#include "support/files.h"
#include "support/posix_netns.h"

namespace nvx::test {
namespace {

constexpr const char* kPrometheus = "/usr/bin/prometheus";
constexpr const char* kPromtool = "/usr/bin/promtool";
constexpr uint16_t kServePort = 9834;  // the default, free in a namespace of its own
constexpr uint16_t kPrometheusPort = 9090;
// Answering devices (a local route in the device namespace), the one that drops every
// second echo request (nftables there), and a network nothing answers on.
constexpr const char* kAnswering = "192.0.2.10";
constexpr const char* kAnswering2 = "192.0.2.11";
constexpr const char* kAnswering3 = "192.0.2.12";
constexpr const char* kHalf = "192.0.2.20";
constexpr const char* kSilent = "198.51.100.7";
// The same over IPv6: a /112 the device namespace answers, and a silent network.
constexpr const char* kAnswering6 = "2001:db8:2::a";
constexpr const char* kSilent6 = "2001:db8:dead::7";

// A prober namespace joined by a veth pair to a device namespace that answers
// 192.0.2.0/24 and 2001:db8:2::/112 and swallows 198.51.100.0/24 and 2001:db8:dead::/64.
class ServeNetwork {
  public:
    static std::unique_ptr<ServeNetwork> Make() {
        auto probe = Netns::Create("serve");
        auto devices = Netns::Create("serve-dev");
        if (!probe || !devices) return nullptr;
        const std::string nft_rule = std::string("add rule ip nvx input ip daddr ") + kHalf +
                                     " icmp type echo-request numgen inc mod 2 == 1 drop";
        const bool ok =
            probe->IpOk({"link", "set", "lo", "up"}) &&
            devices->IpOk({"link", "set", "lo", "up"}) &&
            AddVethPair(*probe, "nvx0", *devices, "nvx1") &&
            probe->IpOk({"addr", "add", "10.210.0.1/30", "dev", "nvx0"}) &&
            devices->IpOk({"addr", "add", "10.210.0.2/30", "dev", "nvx1"}) &&
            probe->IpOk({"route", "add", "192.0.2.0/24", "via", "10.210.0.2"}) &&
            probe->IpOk({"route", "add", "198.51.100.0/24", "via", "10.210.0.2"}) &&
            devices->IpOk({"route", "add", "local", "192.0.2.0/24", "dev", "lo"}) &&
            devices->IpOk({"route", "add", "blackhole", "198.51.100.0/24"}) &&
            probe->IpOk({"addr", "add", "2001:db8:210::1/64", "dev", "nvx0", "nodad"}) &&
            devices->IpOk({"addr", "add", "2001:db8:210::2/64", "dev", "nvx1", "nodad"}) &&
            probe->IpOk({"route", "add", "2001:db8:2::/112", "via", "2001:db8:210::2"}) &&
            probe->IpOk({"route", "add", "2001:db8:dead::/64", "via", "2001:db8:210::2"}) &&
            devices->IpOk({"route", "add", "local", "2001:db8:2::/112", "dev", "lo"}) &&
            devices->IpOk({"route", "add", "blackhole", "2001:db8:dead::/64"}) &&
            Nft(*devices, "add table ip nvx") &&
            Nft(*devices, "add chain ip nvx input { type filter hook input priority 0 ; }") &&
            Nft(*devices, nft_rule);
        if (!ok) return nullptr;
        return std::unique_ptr<ServeNetwork>(
            new ServeNetwork(std::move(probe), std::move(devices)));
    }

    const Netns& probe() const { return *probe_; }

  private:
    ServeNetwork(std::unique_ptr<Netns> probe, std::unique_ptr<Netns> devices)
        : probe_(std::move(probe)), devices_(std::move(devices)) {}

    static bool Nft(const Netns& ns, const std::string& command) {
        ProgramSpec spec = Command({"/usr/sbin/ip", "netns", "exec", ns.name(), "/usr/sbin/nft"});
        spec.argv.push_back(command);
        const ProgramResult r = RunProgram(spec, 10000);
        EXPECT_EQ(r.exit_code, 0) << "nft " << command << ": " << r.err;
        return r.exit_code == 0;
    }

    std::unique_ptr<Netns> probe_, devices_;
};

struct HttpReply {
    int status = 0;  // 0 when nothing came back
    std::string body;
};

int ConnectLoopback(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// Sends raw request bytes and reads until the server closes, at most timeout_ms. The
// sending side stays open (an HTTP server may take a half-closed connection for a
// client that left).
HttpReply Exchange(uint16_t port, const std::string& request, int timeout_ms = 5000) {
    HttpReply reply;
    const int fd = ConnectLoopback(port);
    if (fd < 0) return reply;
    (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string raw;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char buf[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        raw.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    std::smatch m;
    if (std::regex_search(raw, m, std::regex("^HTTP/1\\.[01] (\\d{3})")))
        reply.status = std::stoi(m[1]);
    const size_t body = raw.find("\r\n\r\n");
    if (body != std::string::npos) reply.body = raw.substr(body + 4);
    return reply;
}

HttpReply Get(uint16_t port, const std::string& path) {
    return Exchange(port, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
}

// A metrics page, checked by promtool.
std::string Metrics() {
    const HttpReply r = Get(kServePort, "/metrics");
    EXPECT_EQ(r.status, 200);
    ProgramSpec check = Command({kPromtool, "check", "metrics"});
    check.stdin_text = r.body;
    const ProgramResult checked = RunProgram(check, 20000);
    EXPECT_EQ(checked.exit_code, 0) << "promtool check metrics: " << checked.out << checked.err;
    return r.body;
}

// The value of the page's one sample whose line starts with prefix (name and labels
// up to where the caller stops), or NaN when the page has none.
double Sample(const std::string& page, const std::string& prefix) {
    const size_t at = page.find("\n" + prefix);
    if (at == std::string::npos) return std::nan("");
    const size_t line_end = page.find('\n', at + 1);
    const std::string line = page.substr(at + 1, line_end - at - 1);
    return std::stod(line.substr(line.rfind(' ') + 1));
}

// Waits (bounded) until pred holds for a fresh page; the last page.
std::string WaitForPage(const std::function<bool(const std::string&)>& pred, int timeout_ms) {
    std::string page;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        page = Get(kServePort, "/metrics").body;
        if (pred(page)) return page;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return page;
}

std::string UrlEncoded(const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '_' || c == '.' || c == '-') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// The value of an instant query that gives one series, "" when it gives none.
std::string Query(const std::string& promql) {
    const HttpReply r = Get(kPrometheusPort, "/api/v1/query?query=" + UrlEncoded(promql));
    EXPECT_EQ(r.status, 200) << promql << ": " << r.body;
    std::smatch m;
    if (!std::regex_search(r.body, m, std::regex("\"value\":\\[[0-9.]+,\"([^\"]+)\"\\]")))
        return "";
    return m[1];
}

double QueryNumber(const std::string& promql) {
    const std::string value = Query(promql);
    EXPECT_FALSE(value.empty()) << promql << " gave no series";
    return value.empty() ? std::nan("") : std::stod(value);
}

// A program that ends with the test's child process, however that ends (a child
// killed at its time limit runs no destructor).
ProgramSpec EndingWithTheTest(ProgramSpec spec) {
    spec.before_exec = [] { return prctl(PR_SET_PDEATHSIG, SIGKILL) == 0; };
    return spec;
}

ProgramSpec Serve(const std::vector<std::string>& args) {
    std::vector<std::string> words = {"serve"};
    words.insert(words.end(), args.begin(), args.end());
    return EndingWithTheTest(ToolSpec(words));
}

bool Started(Program& serve) {
    return serve.WaitFor(
        [](const std::string&, const std::string& err) {
            return err.find("/metrics") != std::string::npos;
        },
        10000);
}

#define NVX_REQUIRE_SERVE_NETWORK(net)                                                   \
    NVX_REQUIRE_TOOL();                                                                  \
    if (!NamedNetnsUnavailable().empty()) GTEST_SKIP() << NamedNetnsUnavailable();       \
    if (access(kPrometheus, X_OK) != 0 || access(kPromtool, X_OK) != 0)                  \
        FAIL() << "Debian's prometheus package is needed (scripts/test.sh installs it)"; \
    auto net = ServeNetwork::Make();                                                     \
    ASSERT_NE(net, nullptr) << "could not set up the namespaces"

void ExpectPassed(const ChildResult& r) {
    EXPECT_EQ(r.outcome, ChildOutcome::kPassed) << r.detail;
}

TEST(ToolServe, PrometheusScrapesUpLossAndAnswerTimesAsTheNetworkBehaves) {
    NVX_REQUIRE_SERVE_NETWORK(net);
    TempDir dir;
    const std::string config = dir.File("prometheus.yml");
    ASSERT_TRUE(WriteTextFile(config,
                              "global:\n"
                              "  scrape_interval: 1s\n"
                              "  scrape_timeout: 900ms\n"
                              "scrape_configs:\n"
                              "  - job_name: nvx\n"
                              "    static_configs:\n"
                              "      - targets: ['127.0.0.1:9834']\n"));
    const std::string fleet = dir.File("fleet.txt");
    ASSERT_TRUE(WriteTextFile(fleet, std::string(kAnswering) + " site=berlin model=\"LP 4\"\n" +
                                         kHalf + " site=paris\n" + kSilent + " site=void\n"));
    ExpectPassed(RunInNetns(
        net->probe(),
        [&] {
            Program serve(Serve({"-f", fleet, "--period", "500", "--timeout", "200"}));
            ASSERT_TRUE(Started(serve)) << serve.err();
            Metrics();  // possibly before the first round: every target not probed yet
            Program prometheus(EndingWithTheTest(Command(
                {kPrometheus, "--config.file=" + config, "--storage.tsdb.path=" + dir.File("tsdb"),
                 "--web.listen-address=127.0.0.1:9090", "--log.level=warn"})));
            // Enough scrapes of enough rounds for a loss figure (bounded wait).
            double scrapes = 0;
            for (int i = 0; i < 300 && !(scrapes >= 8); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                const std::string v = Query("count_over_time(nvx_serve_rounds_total[5m])");
                scrapes = v.empty() ? 0 : std::stod(v);
            }
            ASSERT_GE(scrapes, 8) << prometheus.err();
            EXPECT_EQ(QueryNumber("up{job=\"nvx\"}"), 1);
            EXPECT_EQ(QueryNumber(std::string("nvx_probe_up{address=\"") + kAnswering + "\"}"), 1);
            EXPECT_EQ(QueryNumber(std::string("nvx_probe_up{address=\"") + kSilent + "\"}"), 0);
            EXPECT_EQ(QueryNumber("nvx_probe_up{site=\"berlin\",model=\"LP 4\"}"), 1);
            const auto loss = [](const char* address) {
                const std::string sel = std::string("{address=\"") + address + "\"}";
                return QueryNumber("1 - nvx_probe_received_total" + sel +
                                   " / nvx_probe_sent_total" + sel);
            };
            EXPECT_EQ(loss(kAnswering), 0);
            EXPECT_EQ(loss(kSilent), 1);
            const double half = loss(kHalf);  // every second request dropped
            EXPECT_GE(half, 0.4);
            EXPECT_LE(half, 0.6);
            // Answers across a veth pair take microseconds: the median is in the first
            // buckets; a device that never answered has no quantile.
            const std::string q = "histogram_quantile(0.5, nvx_probe_rtt_seconds_bucket{address=\"";
            const double median = QueryNumber(q + kAnswering + "\"})");
            EXPECT_GT(median, 0);
            EXPECT_LE(median, 0.001);
            EXPECT_EQ(Query(q + kSilent + "\"})"), "NaN");
            EXPECT_EQ(QueryNumber(std::string("nvx_probe_rtt_seconds_count{address=\"") + kHalf +
                                  "\"} - nvx_probe_received_total{address=\"" + kHalf + "\"}"),
                      0);
            EXPECT_EQ(QueryNumber("nvx_serve_periods_missed_total"), 0);
            // The silent device is down, the one dropping half its requests either.
            const std::string page = Metrics();
            const double down = Sample(page, "nvx_serve_targets{outcome=\"down\"}");
            EXPECT_TRUE(down == 1 || down == 2) << page;
            EXPECT_EQ(Sample(page, "nvx_serve_targets{outcome=\"up\"}") + down, 3) << page;

            // SIGTERM ends it promptly, a round running or not.
            const auto asked = std::chrono::steady_clock::now();
            serve.Signal(SIGTERM);
            const ProgramResult end = serve.Finish(5000);
            EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
            EXPECT_EQ(end.exit_code, 0) << end.err;
            EXPECT_NE(end.err.find("stopped"), std::string::npos) << end.err;
            prometheus.Signal(SIGTERM);
            prometheus.Finish(10000);
        },
        90000));
}

// IPv6 targets as nvx probe takes them: a literal in any form, bracketed, a range, from
// a file and from the command line, each labelled with its RFC 5952 text and its family;
// -6 probes a name at its IPv6 address only.
TEST(ToolServe, Ipv6TargetsAreProbedBesideIpv4OnesAndLabelledByFamily) {
    NVX_REQUIRE_SERVE_NETWORK(net);
    TempDir dir;
    const std::string fleet = dir.File("fleet.txt");
    ASSERT_TRUE(WriteTextFile(fleet,
                              "2001:DB8:2:0::A site=v6\n"
                              "[2001:db8:dead::7] site=void6\n"
                              "2001:db8:2::10-2001:db8:2::12 site=range6\n" +
                                  std::string(kAnswering) + " site=v4\n"));
    const auto up = [](const std::string& page, const std::string& address) {
        return Sample(page, "nvx_probe_up{address=\"" + address + "\"");
    };
    ExpectPassed(RunInNetns(
        net->probe(),
        [&] {
            Program serve(Serve(
                {"-f", fleet, "::1", "localhost", "-6", "--period", "300", "--timeout", "150"}));
            ASSERT_TRUE(Started(serve)) << serve.err();
            const std::string page = WaitForPage(
                [](const std::string& p) { return Sample(p, "nvx_serve_rounds_total") >= 2; },
                10000);
            Metrics();
            EXPECT_EQ(up(page, kAnswering6), 1) << page;
            EXPECT_EQ(up(page, kSilent6), 0) << page;
            for (const char* a : {"2001:db8:2::10", "2001:db8:2::11", "2001:db8:2::12", "::1"})
                EXPECT_EQ(up(page, a), 1) << a << "\n" << page;
            EXPECT_EQ(up(page, kAnswering), 1) << "IPv4 beside IPv6\n" << page;
            EXPECT_NE(
                page.find(std::string("nvx_probe_up{address=\"") + kAnswering6 + "\",resolved=\"" +
                          kAnswering6 + "\",family=\"ipv6\",probe=\"icmp\",site=\"v6\"} 1"),
                std::string::npos)
                << page;
            EXPECT_NE(
                page.find(std::string("nvx_probe_up{address=\"") + kAnswering + "\",resolved=\"" +
                          kAnswering + "\",family=\"ipv4\",probe=\"icmp\",site=\"v4\"} 1"),
                std::string::npos)
                << page;
            // -6: localhost is probed at an IPv6 address or, where the host's files give
            // it none, not at all; never at 127.0.0.1.
            const size_t at = page.find("nvx_probe_sent_total{address=\"localhost\"");
            ASSERT_NE(at, std::string::npos) << page;
            const std::string line = page.substr(at, page.find('\n', at) - at);
            EXPECT_TRUE(line.find("resolved=\"::1\",family=\"ipv6\"") != std::string::npos ||
                        line.find("resolved=\"\",family=\"\"") != std::string::npos)
                << line;
            serve.Signal(SIGTERM);
            EXPECT_EQ(serve.Finish(5000).exit_code, 0);
        },
        30000));
}

TEST(ToolServe, SighupReadsTheFileAgainKeepingTheCountersOfDevicesThatStay) {
    NVX_REQUIRE_SERVE_NETWORK(net);
    TempDir dir;
    const std::string fleet = dir.File("fleet.txt");
    ASSERT_TRUE(
        WriteTextFile(fleet, std::string(kAnswering) + " site=a\n" + kAnswering2 + " site=b\n"));
    const auto sent = [](const std::string& page, const char* address) {
        return Sample(page, std::string("nvx_probe_sent_total{address=\"") + address + "\"");
    };
    ExpectPassed(RunInNetns(
        net->probe(),
        [&] {
            Program serve(Serve({"-f", fleet, "--period", "200", "--timeout", "100"}));
            ASSERT_TRUE(Started(serve)) << serve.err();
            const std::string before =
                WaitForPage([&](const std::string& p) { return sent(p, kAnswering2) >= 3; }, 10000);
            const double kept_sent = sent(before, kAnswering2);
            ASSERT_GE(kept_sent, 3) << before;

            ASSERT_TRUE(WriteTextFile(
                fleet, std::string(kAnswering2) + " site=b2\n" + kAnswering3 + " site=c\n"));
            serve.Signal(SIGHUP);
            const std::string after = WaitForPage(
                [&](const std::string& p) {
                    return Sample(p, "nvx_serve_reloads_total") == 1 && sent(p, kAnswering3) >= 2;
                },
                10000);
            Metrics();
            EXPECT_EQ(Sample(after, "nvx_serve_reloads_total"), 1) << after;
            EXPECT_TRUE(std::isnan(sent(after, kAnswering))) << "removed, yet on the page";
            EXPECT_GT(sent(after, kAnswering2), kept_sent) << "kept, yet counted afresh";
            EXPECT_NE(after.find(std::string("address=\"") + kAnswering2 + "\",resolved=\"" +
                                 kAnswering2 + "\",family=\"ipv4\",probe=\"icmp\",site=\"b2\""),
                      std::string::npos)
                << after;
            EXPECT_EQ(Sample(after, "nvx_serve_periods_missed_total"), 0) << after;
            // Kept devices were probed in every round: none was lost to the reload.
            EXPECT_EQ(sent(after, kAnswering2), Sample(after, "nvx_serve_rounds_total")) << after;

            // A file that cannot be read leaves the list as it was.
            ASSERT_TRUE(WriteTextFile(fleet, "192.0.2.99\nnot an address!\n"));
            serve.Signal(SIGHUP);
            const std::string failed = WaitForPage(
                [](const std::string& p) {
                    return Sample(p, "nvx_serve_reload_failures_total") == 1;
                },
                10000);
            EXPECT_EQ(Sample(failed, "nvx_serve_last_reload_successful"), 0) << failed;
            EXPECT_FALSE(std::isnan(sent(failed, kAnswering3)));
            EXPECT_TRUE(std::isnan(sent(failed, "192.0.2.99")));
            Metrics();
            serve.Signal(SIGINT);
            EXPECT_EQ(serve.Finish(5000).exit_code, 0);
        },
        60000));
}

TEST(ToolServe, AHundredClientsThatNeverReadDelayNoRound) {
    NVX_REQUIRE_SERVE_NETWORK(net);
    ExpectPassed(RunInNetns(
        net->probe(),
        [&] {
            // 254 answering devices: a page of some 400 kB, more than a socket buffer.
            Program serve(
                Serve({"192.0.2.0/24", "--period", "250", "--timeout", "100", "--interval", "0"}));
            ASSERT_TRUE(Started(serve)) << serve.err();
            const std::string first = WaitForPage(
                [](const std::string& p) { return Sample(p, "nvx_serve_rounds_total") >= 1; },
                10000);
            std::vector<int> clients;
            for (int i = 0; i < 100; ++i) {
                const int fd = ConnectLoopback(kServePort);
                ASSERT_GE(fd, 0);
                const int small = 4096;
                setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
                // Half ask for the page and never read it; half never say a word.
                if (i % 2 == 0) {
                    const std::string ask = "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";
                    ASSERT_EQ(send(fd, ask.data(), ask.size(), MSG_NOSIGNAL),
                              static_cast<ssize_t>(ask.size()));
                }
                clients.push_back(fd);
            }
            const double rounds_before = Sample(Metrics(), "nvx_serve_rounds_total");
            std::this_thread::sleep_for(std::chrono::seconds(3));
            const std::string page = Metrics();
            // 3 s of 250 ms periods: 12 rounds, one of them perhaps still running.
            EXPECT_GE(Sample(page, "nvx_serve_rounds_total") - rounds_before, 11) << page;
            EXPECT_EQ(Sample(page, "nvx_serve_periods_missed_total"), 0) << page;
            // Every device was probed in the last round (answered or not in time).
            EXPECT_EQ(Sample(page, "nvx_serve_targets{outcome=\"up\"}") +
                          Sample(page, "nvx_serve_targets{outcome=\"down\"}"),
                      254)
                << page;
            for (const int fd : clients) close(fd);
            serve.Signal(SIGTERM);
            EXPECT_EQ(serve.Finish(5000).exit_code, 0);
        },
        60000));
}

TEST(ToolServe, RequestsThatAreNotForItsPagesAreRefusedAndItGoesOn) {
    NVX_REQUIRE_SERVE_NETWORK(net);
    struct Case {
        const char* label;
        std::string request;
        std::vector<int> statuses;  // any of these
    };
    const std::vector<Case> cases = {
        {"other path", "GET /debug HTTP/1.1\r\nHost: x\r\n\r\n", {404}},
        {"path above the root", "GET /../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", {404}},
        {"post", "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nabcde", {404}},
        {"lowercase method", "get / HTTP/1.1\r\nHost: x\r\n\r\n", {404, 400}},
        {"no host", "GET /metrics HTTP/1.1\r\n\r\n", {400}},
        // Words that are no request line at all may get no answer but the close.
        {"not http", "HELLO\r\n\r\n", {400, 0}},
        {"binary",
         std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + "\r\n\r\n",
         {400, 0}},
        {"header without colon", "GET / HTTP/1.1\r\nHost: x\r\nbroken header\r\n\r\n", {400}},
        {"unknown version", "GET / HTTP/7.1\r\nHost: x\r\n\r\n", {400, 505}},
        {"long path",
         "GET /" + std::string(100000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
         {400, 414, 431}},
        {"long header",
         "GET / HTTP/1.1\r\nHost: x\r\nX: " + std::string(100000, 'b') + "\r\n\r\n",
         {400, 413, 431}},
    };
    ExpectPassed(RunInNetns(
        net->probe(),
        [&] {
            Program serve(Serve({"127.0.0.1", "--period", "500", "--timeout", "100"}));
            ASSERT_TRUE(Started(serve)) << serve.err();
            for (const Case& c : cases) {
                const HttpReply r = Exchange(kServePort, c.request);
                EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), r.status),
                          c.statuses.end())
                    << c.label << ": status " << r.status;
            }
            EXPECT_EQ(Get(kServePort, "/").status, 200);
            EXPECT_EQ(Exchange(kServePort, "HEAD /metrics HTTP/1.0\r\n\r\n").status, 200);
            Metrics();
            serve.Signal(SIGTERM);
            const ProgramResult end = serve.Finish(5000);
            EXPECT_EQ(end.exit_code, 0) << end.err;
        },
        60000));
}

TEST(ToolServe, ARoundLongerThanItsPeriodMissesPeriodsAndSaysSo) {
    NVX_REQUIRE_SERVE_NETWORK(net);
    ExpectPassed(RunInNetns(
        net->probe(),
        [&] {
            // Five sends 30 ms apart: 120 ms and more a round, for a period of 100 ms.
            Program serve(Serve(
                {"192.0.2.1-192.0.2.5", "--period", "100", "--timeout", "50", "--interval", "30"}));
            ASSERT_TRUE(Started(serve)) << serve.err();
            EXPECT_NE(serve.err().find("too long for a period of 100 ms"), std::string::npos)
                << serve.err();
            const std::string page = WaitForPage(
                [](const std::string& p) { return Sample(p, "nvx_serve_rounds_total") >= 4; },
                10000);
            const double rounds = Sample(page, "nvx_serve_rounds_total");
            // Each round runs into the next period: about one missed for each kept.
            EXPECT_GE(Sample(page, "nvx_serve_periods_missed_total"), rounds - 1) << page;
            EXPECT_EQ(Sample(page, "nvx_serve_periods_kept_total"), rounds) << page;
            EXPECT_GT(Sample(page, "nvx_serve_round_duration_seconds"), 0.1) << page;
            EXPECT_TRUE(serve.WaitFor(
                [](const std::string&, const std::string& err) {
                    return err.find("longer than the period (periods missed: ") !=
                           std::string::npos;
                },
                5000))
                << serve.err();
            serve.Signal(SIGTERM);
            EXPECT_EQ(serve.Finish(5000).exit_code, 0);
        },
        30000));
}

TEST(ToolServe, UsageErrorsAreRefusedBeforeAnythingIsProbed) {
    NVX_REQUIRE_TOOL();
    TempDir dir;
    const std::string labelled = dir.File("bad-label.txt");
    ASSERT_TRUE(WriteTextFile(labelled, "127.0.0.1 probe=x\n"));
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{}, "give an ADDRESS or -f FILE"},
        {{"127.0.0.1", "--period", "99"}, "period '99' is not a number from 100"},
        {{"127.0.0.1", "--period", "1000"}, "tries x timeout (1000 ms) must be shorter"},
        {{"127.0.0.1", "--tries", "3", "--timeout", "400", "--period", "1000"},
         "tries x timeout (1200 ms)"},
        {{"127.0.0.1", "--listen", "localhost:9834"}, "is not an IP address to listen on"},
        {{"127.0.0.1", "--listen", "127.0.0.1"}, "is not ADDRESS:PORT"},
        {{"-f", "-"}, "cannot come from stdin"},
        {{"127.0.0.1", "--probe", "ping"}, "probe 'ping' is not auto"},
        {{"0.0.0.0"}, "stands for a device known by its MAC address"},
        {{"-f", labelled}, ":1: the label 'probe' is nvx's own"},
        {{"10.0.0.0/8"}, "one range may hold at most 65536"},
        {{"2001:db8::/111"}, "one range may hold at most 65536 (a /112)"},
        {{"1::2::3"}, "'1::2::3' is not an IPv6 address"},
        {{"[::1"}, "is not an IPv6 address"},
        {{"::1", "-4", "-6"}, "give -4 or -6, not both"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"serve"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        const ProgramResult r = RunTool(words, 10000);
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("probing"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace nvx::test
