// nvx probe: is each device up, how long did it take to answer, and which probe asked.
#include <cstdio>
#include <cstring>

#include "address_check.h"
#include "address_list.h"
#include "address_range.h"
#include "args.h"
#include "command.h"
#include "community_option.h"
#include "nvx.h"
#include "output.h"
#include "probe_run.h"
#include "probe_stats.h"
#include "progress.h"
#include "terminal.h"

namespace nvx::tool {
namespace {

constexpr size_t kMaxCommunity = 101;  // what the library's SNMP probe takes
// 1,000 requests a second by default: well under 1 Mbit/s on the wire, and slow
// enough that a local subnet's address resolution (a host keeps about a thousand
// neighbours) and the devices' own rate limits keep up.
constexpr uint32_t kDefaultIntervalMs = 1;

const std::vector<OptionSpec> kOptions = {
    {"file", 'f', "FILE", "read addresses from FILE, one a line, # comments ('-': stdin)"},
    {"jobs", 'j', "N", "wait for at most N devices at once (1 to 1024, default: no limit)"},
    {"interval", 'i', "MS",
     "pause between two requests (0 to 60000 ms, default 1; 0: as fast as the host sends)"},
    {"tries", 0, "N", "requests sent to each device at most (0 to 100, default 2; 0 means 1)"},
    {"timeout", 0, "MS", "wait after each request (1 to 600000 ms, default 1000)"},
    {"mac", 0, "MAC", "MAC address (AA-BB-CC-DD-EE-FF) of a device at a placeholder address"},
    {"community", 0, "TEXT", "SNMP read community when probes fall back to SNMP"},
    {"community-file", 0, "FILE", "read the community from the first line of FILE"},
    {"json", 0, nullptr, "one JSON object per device instead of the table"},
    {"stats", 's', nullptr, "print counts and answer times (min, median, p95, max) to stderr"},
    kHelpOption,
};

constexpr const char* kHelp =
    "usage: nvx probe [OPTIONS] ADDRESS...\n"
    "       nvx probe [OPTIONS] -f FILE\n"
    "\n"
    "Probes each device and prints one row per address, in the order given: the\n"
    "address, \"up\" with the milliseconds the answer took or \"down\", and the probe\n"
    "that ran. An ADDRESS is a dotted IPv4 address, a host name, or an IPX address\n"
    "(8 hex digits, '.' or ':', 12 hex digits). 0.0.0.0 and 192.0.0.192 stand for a\n"
    "device known only by its MAC address (--mac). A range stands for every address\n"
    "in it: 10.1.2.0/24 (without the network and broadcast addresses) or\n"
    "10.1.2.1-10.1.2.50, at most 65536 addresses (a /16) each.\n"
    "\n"
    "The whole list is probed at once, over one socket per kind of probe: requests go\n"
    "out --interval apart (default 1 ms, 1,000 a second: safe on a real network, as\n"
    "it stays under 1 Mbit/s and lets a subnet's address resolution keep up) and\n"
    "each waits --timeout. A list of N devices takes about N x tries ms plus the\n"
    "time-out when they are silent, N ms plus their answer times when they answer\n"
    "(10,000 silent devices with 2 tries: about 21 s). -j N keeps at most N devices\n"
    "waiting for an answer at once, which also spaces the requests.\n"
    "\n"
    "Which probe runs: IPX addresses get the IPX diagnostic probe (ipx); every other\n"
    "address an ICMP echo (icmp) when this program may open raw sockets or, on\n"
    "Linux, ICMP datagram sockets (net.ipv4.ping_group_range), and otherwise an SNMP\n"
    "get-next request to UDP port 161 (snmp) with the read community.\n"
    "\n"
    "The community is a credential: it is never printed. Words on a command line can\n"
    "be seen by other users of the machine; --community-file keeps it out of sight.\n"
    "\n"
    "Exit status: 0 when every device answered, 1 when some did not, 2 for bad usage.\n"
    "\n"
    "Options:\n";

struct ProbeOptions {
    std::vector<ListedAddress> addresses;
    ProbeSettings settings{2, 1000, kDefaultIntervalMs, 0};
    bool has_mac = false;
    uint8_t mac[6] = {0, 0, 0, 0, 0, 0};
    std::string community;
    bool has_community = false;
    bool json = false;
    bool stats = false;
};

bool ParseCommunity(const Invocation& call, const ParsedArgs& parsed, ProbeOptions* options,
                    std::string* error) {
    return ReadCommunityOption(call, parsed, kMaxCommunity, &options->community,
                               &options->has_community, error);
}

bool ParseNumbers(const ParsedArgs& parsed, ProbeOptions* options, std::string* error) {
    uint64_t value = 0;
    if (auto text = parsed.Last("jobs")) {
        if (!ParseNumber(*text, 1, 1024, &value)) {
            *error = "jobs '" + Printable(*text) + "' is not a number from 1 to 1024";
            return false;
        }
        options->settings.in_flight = static_cast<int32_t>(value);
    }
    if (auto text = parsed.Last("tries")) {
        if (!ParseNumber(*text, 0, 100, &value)) {
            *error = "tries '" + Printable(*text) + "' is not a number from 0 to 100";
            return false;
        }
        options->settings.tries = static_cast<int>(value);
    }
    if (auto text = parsed.Last("interval")) {
        if (!ParseNumber(*text, 0, 60000, &value)) {
            *error = "interval '" + Printable(*text) +
                     "' is not a number of milliseconds from 0 to 60000";
            return false;
        }
        options->settings.interval_ms = static_cast<uint32_t>(value);
    }
    if (auto text = parsed.Last("timeout")) {
        if (!ParseNumber(*text, 1, 600000, &value)) {
            *error = "timeout '" + Printable(*text) +
                     "' is not a number of milliseconds from 1 "
                     "to 600000";
            return false;
        }
        options->settings.timeout_ms = static_cast<uint32_t>(value);
    }
    return true;
}

bool ParseMacOption(const ParsedArgs& parsed, ProbeOptions* options, std::string* error) {
    auto text = parsed.Last("mac");
    if (!text) return true;
    if (!ParseMac(*text, options->mac)) {
        *error = "'" + Printable(*text) + "' is not a MAC address (AA-BB-CC-DD-EE-FF)";
        return false;
    }
    const uint8_t zero[6] = {0, 0, 0, 0, 0, 0};
    if (std::memcmp(options->mac, zero, sizeof zero) == 0) {
        *error = "the MAC address 00-00-00-00-00-00 names no device";
        return false;
    }
    options->has_mac = true;
    return true;
}

// Options and the list of addresses from the parsed words; kExitOk to go on, else the
// exit status.
int ParseProbeOptions(const Invocation& call, const ParsedArgs& parsed, ProbeOptions* options) {
    std::string error;
    if (!ParseNumbers(parsed, options, &error) || !ParseMacOption(parsed, options, &error) ||
        !ParseCommunity(call, parsed, options, &error))
        return UsageError(call.command, error);
    options->json = parsed.Has("json");
    options->stats = parsed.Has("stats");
    for (const std::string& word : parsed.positionals) options->addresses.push_back({word, ""});
    if (parsed.Has("file"))
        for (const std::string& path : parsed.values.at("file"))
            if (!ReadAddressFile(path, &options->addresses, &error))
                return BadArgument(call.command, error);  // nothing probed: not a "down"
    if (!ExpandRanges(&options->addresses, &error)) return BadArgument(call.command, error);
    if (options->addresses.empty())
        return UsageError(call.command, parsed.Has("file") ? "the address file lists no address"
                                                           : "give an ADDRESS or -f FILE");
    return kExitOk;
}

// Checks every address before anything is sent; fills the jobs and the probe names
// expected for them.
int PlanJobs(const std::string& command, const ProbeOptions& options, bool icmp_allowed,
             std::vector<ProbeJob>* jobs, std::vector<const char*>* probes) {
    jobs->reserve(options.addresses.size());
    probes->reserve(options.addresses.size());
    for (const ListedAddress& a : options.addresses) {
        CheckedAddress address;
        std::string why;
        const auto where = [&a] { return a.origin.empty() ? "" : a.origin + ": "; };
        if (!CheckAddress(a.text, &address, &why)) return BadArgument(command, where() + why);
        const bool placeholder = address.placeholder;
        if (placeholder && !options.has_mac)
            return BadArgument(command, where() + "'" + a.text +
                                            "' stands for a device known by its "
                                            "MAC address: give it with --mac");
        jobs->push_back({a.text, placeholder ? options.mac : nullptr});
        probes->push_back(address.kind == AddressKind::kIpx ? "ipx"
                                                            : (icmp_allowed ? "icmp" : "snmp"));
    }
    return kExitOk;
}

// The library probes by ICMP over a raw socket, else over an ICMP datagram socket
// (Linux, where net.ipv4.ping_group_range lets this user), and falls back to SNMP
// when both are refused; one attempt here tells which its probes will take.
bool IcmpAllowed() {
    int family, type, protocol, port;
    if (NVX_GetSocketInfoByMethod("ping", 0, &family, &type, &protocol, &port) != 0) return false;
    for (const int socket_type : {type, 2 /* datagram */}) {
        const NVX_SOCKET s = NVX_socket(family, socket_type, protocol);
        if (s == NVX_INVALID_SOCKET) continue;
        NVX_closesocket(s);
        return true;
    }
    return false;
}

const char* ProbeName(int32_t probe, const char* expected) {
    switch (probe) {
        case NVX_PROBE_ICMP:
            return "icmp";
        case NVX_PROBE_SNMP:
            return "snmp";
        case NVX_PROBE_IPX:
            return "ipx";
        default:
            return expected;
    }
}

void NoteWhatCannotWork(const std::string& command, const std::vector<const char*>& probes) {
    bool snmp = false, ipx = false;
    for (const char* p : probes) {
        snmp = snmp || std::strcmp(p, "snmp") == 0;
        ipx = ipx || std::strcmp(p, "ipx") == 0;
    }
    if (snmp)
        Note(command,
             "this user may not open ICMP sockets, so probes fall back to SNMP (UDP port "
             "161): devices that do not answer SNMP show as down; " +
                 RawSocketAdvice());
    if (ipx && NVX_GetHostSupportedProtocol("ipx") == 0)
        Note(command,
             "IPX is not available on this host, so IPX addresses show as down; the "
             "IPXOverUDP setting carries IPX over UDP");
}

class RowPrinter {
  public:
    RowPrinter(const std::vector<ProbeJob>& jobs, const std::vector<const char*>& probes, bool json)
        : jobs_(jobs), probes_(probes), json_(json) {
        widths_ = {std::string("ADDRESS").size(), std::string("STATE").size(), 7};
        for (const ProbeJob& j : jobs)
            widths_[0] = std::max(widths_[0], Printable(j.address).size());
        if (!json_) Line(TableRow({"ADDRESS", "STATE", "TIME", "PROBE"}, widths_));
        std::fflush(stdout);
    }

    void Print(size_t i, const ProbeResult& r) {
        if (json_) {
            JsonObject o;
            o.Add("address", jobs_[i].address).Add("state", r.up ? "up" : "down");
            if (r.up) {
                o.Add("ms", int64_t{r.elapsed_ms});
            } else {
                o.AddNull("ms");
            }
            Line(o.Add("probe", ProbeName(r.probe, probes_[i])).Text());
            return;
        }
        const std::string time = r.up ? std::to_string(r.elapsed_ms) + " ms" : "-";
        Line(TableRow({Printable(jobs_[i].address), r.up ? "up" : "down", time,
                       ProbeName(r.probe, probes_[i])},
                      widths_));
    }

  private:
    // Rows are flushed by the batch (after each on_tick), not one by one: a list of
    // 65,536 would otherwise spend more time writing than probing.
    static void Line(const std::string& text) { std::printf("%s\n", text.c_str()); }
    const std::vector<ProbeJob>& jobs_;
    const std::vector<const char*>& probes_;
    bool json_;
    std::vector<size_t> widths_;
};

int Probe(const std::string& command, const ProbeOptions& options) {
    if (options.has_community && NVX_SetProbeCommunity(options.community.c_str()) != 0)
        return UsageError(command, "the library refused the community");
    std::vector<ProbeJob> jobs;
    std::vector<const char*> probes;
    if (int status = PlanJobs(command, options, IcmpAllowed(), &jobs, &probes)) return status;
    NoteWhatCannotWork(command, probes);

    RowPrinter printer(jobs, probes, options.json);
    ProgressLine progress(StderrIsTerminal() && jobs.size() > 1);
    size_t up = 0;
    ProbeStats stats;
    CatchInterrupt();
    const bool ran = RunProbes(
        jobs, options.settings,
        [&](size_t i, const ProbeResult& r) {
            progress.Clear();
            printer.Print(i, r);
            up += r.up ? 1 : 0;
            stats.Add(r.up, r.elapsed_ms);
        },
        [&](size_t done) {
            std::fflush(stdout);
            if (done < jobs.size())
                progress.Show("probed " + std::to_string(done) + " of " +
                              std::to_string(jobs.size()) + ", " + std::to_string(up) + " up");
        });
    progress.Clear();
    if (!ran) Note(command, "the library could not run the probes (out of memory?)");
    if (options.stats) std::fprintf(stderr, "%s\n", stats.Text().c_str());
    return up == jobs.size() ? kExitOk : kExitFailed;
}

}  // namespace

int RunProbe(const Invocation& call) {
    ParsedArgs parsed;
    if (const auto done = ParseCommandArgs(call, kOptions, kHelp, &parsed)) return *done;
    ProbeOptions options;
    if (int status = ParseProbeOptions(call, parsed, &options)) return status;
    LibrarySession session;
    if (!session.started()) return StartFailure(call.command, session);
    return Probe(call.command, options);
}

}  // namespace nvx::tool
