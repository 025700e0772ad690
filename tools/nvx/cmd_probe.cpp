// nvx probe: is each device up, how long did it take to answer, and which probe asked;
// once, or round after round with each device's counts and loss.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "address_check.h"
#include "address_list.h"
#include "address_range.h"
#include "args.h"
#include "command.h"
#include "community_option.h"
#include "family_option.h"
#include "ip_literal.h"
#include "nvx.h"
#include "output.h"
#include "probe_output.h"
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
constexpr uint32_t kDefaultPeriodMs = 1000;
// In repeated rounds the time-out follows the period, up to this, unless given.
constexpr uint32_t kRoundTimeoutMaxMs = 2000;
constexpr uint64_t kMaxCount = 100000;
// -C keeps every round's answer per device; its rounds are bounded so that the
// times of a long list fit in memory.
constexpr uint64_t kMaxTimedCount = 10000;

const std::vector<OptionSpec> kOptions = {
    {"file", 'f', "FILE", "read addresses from FILE, one a line, # comments ('-': stdin)"},
    {"jobs", 'j', "N", "wait for at most N devices at once (1 to 1024, default: no limit)"},
    {"interval", 'i', "MS",
     "pause between two requests (0 to 60000 ms, default 1; 0: as fast as the host sends)"},
    {"tries", 0, "N",
     "requests sent to each device per round at most (0 to 100, default 2, in rounds 1)"},
    {"timeout", 't', "MS",
     "wait after each request (1 to 600000 ms, default 1000; in rounds 9/10 of the period, at "
     "most 2000)"},
    {"probe", 0, "KIND",
     "auto (default), icmp, snmp, or icmp-then-snmp (SNMP where ICMP is silent)"},
    {"count", 'c', "N", "probe each device N times (1 to 100000), a period apart, and sum up"},
    {"vcount", 'C', "N", "as -c, and show every round's answer per device (1 to 10000)"},
    {"loop", 'l', nullptr, "probe round after round until Ctrl-C"},
    {"period", 'p', "MS", "from one round's start to the next's (0 to 3600000 ms, default 1000)"},
    {"squiet", 'Q', "SECS",
     "with -c, -C or -l: print the rows every SECS seconds too (1 to 86400)"},
    kIpv4Option,
    kIpv6Option,
    {"mac", 0, "MAC", "MAC address (AA-BB-CC-DD-EE-FF) of a device at a placeholder address"},
    {"community", 0, "TEXT", "SNMP read community when probes fall back to SNMP"},
    {"community-file", 0, "FILE", "read the community from the first line of FILE"},
    {"format", 0, "FORMAT", "table (default), json, csv or prometheus"},
    {"json", 0, nullptr, "the same as --format json"},
    {"no-header", 0, nullptr, "no header line in the table or CSV"},
    {"alive", 'a', nullptr, "show only devices that answered"},
    {"unreachable", 'u', nullptr, "show only devices that did not answer"},
    {"stats", 's', nullptr,
     "also print counts by outcome and answer times (min, median, p95, max), in the format"},
    kHelpOption,
};

constexpr const char* kHelp =
    "usage: nvx probe [OPTIONS] ADDRESS...\n"
    "       nvx probe [OPTIONS] -f FILE\n"
    "\n"
    "Probes each device and prints one row per address, in the order given: the\n"
    "address, its state, the milliseconds the answer took (three decimals; '-' for\n"
    "none) and the probe that ran ('-' where none ran). The states: up, down (no\n"
    "answer), unresolved (a name the name service did not know), bad_address,\n"
    "no_socket (this host or user may not open the probe's socket), send_failed (the\n"
    "request could not be sent) and stopped (Ctrl-C came first). An ADDRESS is a\n"
    "dotted IPv4 address, an IPv6 address (bracketed or not, with a zone such as\n"
    "%eth0; printed as RFC 5952 writes it), a host name, or an IPX address (8 hex\n"
    "digits, '.' or ':', 12 hex digits). A name is probed at its IPv4 address, else\n"
    "its IPv6 one; -4 and -6 keep to one family. 0.0.0.0 and 192.0.0.192 stand for a\n"
    "device known only by its MAC address (--mac). A range stands for every address\n"
    "in it: 10.1.2.0/24 (without the network and broadcast addresses),\n"
    "10.1.2.1-10.1.2.50, 2001:db8::/112 (a /112 or longer) or 2001:db8::1-2001:db8::ff,\n"
    "at most 65536 addresses (a /16, a /112) each.\n"
    "\n"
    "The whole list is probed at once, over one socket per kind of probe: requests go\n"
    "out --interval apart (default 1 ms, 1,000 a second: safe on a real network, as\n"
    "it stays under 1 Mbit/s and lets a subnet's address resolution keep up) and\n"
    "each waits --timeout. A list of N devices takes about N x tries ms plus the\n"
    "time-out when they are silent, N ms plus their answer times when they answer\n"
    "(10,000 silent devices with 2 tries: about 21 s). -j N keeps at most N devices\n"
    "waiting for an answer at once, which also spaces the requests.\n"
    "\n"
    "Rounds: -c N probes the list N times, each round --period after the last one's\n"
    "start, and prints each device's row once at the end with its requests sent and\n"
    "answered, the loss and the answers' minimum, mean, maximum and standard\n"
    "deviation; -C N also shows each round's answer; -l goes on until Ctrl-C. -Q SECS\n"
    "prints the rows every SECS seconds as well (counts since the start). A round that\n"
    "takes longer than the period is followed at once by the next, and the tool says\n"
    "so.\n"
    "\n"
    "Which probe runs (--probe auto): IPX addresses get the IPX diagnostic probe\n"
    "(ipx); every other address an ICMP echo (icmp) when this program may open raw\n"
    "sockets or, on Linux, ICMP datagram sockets (net.ipv4.ping_group_range), and\n"
    "otherwise an SNMP get-next request to UDP port 161 (snmp) with the read community.\n"
    "--probe icmp, snmp or icmp-then-snmp choose instead.\n"
    "\n"
    "Formats: the table (one field per column), json (one object per device), csv\n"
    "(RFC 4180, a header line first) and prometheus (the text exposition format, for\n"
    "node_exporter's textfile collector). --stats goes to stderr, in the same format;\n"
    "with prometheus it joins the page.\n"
    "\n"
    "The community is a credential: it is never printed. Words on a command line can\n"
    "be seen by other users of the machine; --community-file keeps it out of sight.\n"
    "\n"
    "Exit status (as fping's, with usage at 2): 0 when every device answered (in\n"
    "rounds: at least once), 1 when some did not, 2 for bad usage (nothing probed), 3\n"
    "when a name did not resolve or an address was bad, 4 when a probe could not run\n"
    "(no socket, a send refused, no memory), 130 when Ctrl-C stopped the run; the\n"
    "highest that applies.\n"
    "\n"
    "Options:\n";

struct ProbeOptions {
    std::vector<ListedAddress> addresses;
    ProbeSettings settings{2, 1000, kDefaultIntervalMs, 0, NVX_PROBE_WITH_AUTO, 1, kDefaultPeriodMs,
                           0, false};
    bool has_mac = false;
    uint8_t mac[6] = {0, 0, 0, 0, 0, 0};
    std::string community;
    bool has_community = false;
    OutputChoice output;
    bool stats = false;
};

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

bool ParseCommunity(const Invocation& call, const ParsedArgs& parsed, ProbeOptions* options,
                    std::string* error) {
    return ReadCommunityOption(call, parsed, kMaxCommunity, &options->community,
                               &options->has_community, error);
}

// One number option within [min, max]; false with the message when it is not one.
bool NumberOption(const ParsedArgs& parsed, const char* name, const char* what, uint64_t min,
                  uint64_t max, uint64_t* out, std::string* error) {
    auto text = parsed.Last(name);
    if (!text) return true;
    if (ParseNumber(*text, min, max, out)) return true;
    *error = std::string(name) + " '" + Printable(*text) + "' is not a number" + what + " from " +
             std::to_string(min) + " to " + std::to_string(max);
    return false;
}

bool ParseNumbers(const ParsedArgs& parsed, ProbeOptions* options, std::string* error) {
    ProbeSettings& s = options->settings;
    uint64_t jobs = 0, tries = s.tries, interval = s.interval_ms, timeout = s.timeout_ms;
    if (!NumberOption(parsed, "jobs", "", 1, 1024, &jobs, error) ||
        !NumberOption(parsed, "tries", "", 0, 100, &tries, error) ||
        !NumberOption(parsed, "interval", " of milliseconds", 0, 60000, &interval, error) ||
        !NumberOption(parsed, "timeout", " of milliseconds", 1, 600000, &timeout, error))
        return false;
    s.in_flight = static_cast<int32_t>(jobs);
    s.tries = static_cast<int>(tries);
    s.interval_ms = static_cast<uint32_t>(interval);
    s.timeout_ms = static_cast<uint32_t>(timeout);
    return true;
}

bool ParseProbeKind(const ParsedArgs& parsed, ProbeOptions* options, std::string* error) {
    auto text = parsed.Last("probe");
    if (!text) return true;
    const struct {
        const char* name;
        int32_t with;
    } kinds[] = {{"auto", NVX_PROBE_WITH_AUTO},
                 {"icmp", NVX_PROBE_WITH_ICMP},
                 {"snmp", NVX_PROBE_WITH_SNMP},
                 {"icmp-then-snmp", NVX_PROBE_WITH_ICMP_THEN_SNMP}};
    for (const auto& k : kinds) {
        if (*text != k.name) continue;
        options->settings.probe_with = k.with;
        return true;
    }
    *error = "probe '" + Printable(*text) + "' is not auto, icmp, snmp or icmp-then-snmp";
    return false;
}

uint32_t RoundTimeout(uint32_t period_ms) {
    if (period_ms == 0) return 1000;
    const uint32_t fit = period_ms - period_ms / 10;
    return fit == 0 ? 1 : (fit < kRoundTimeoutMaxMs ? fit : kRoundTimeoutMaxMs);
}

// -c, -C, -l, -p and -Q: how many rounds, how far apart, how often reported.
bool ParseRounds(const ParsedArgs& parsed, ProbeOptions* options, std::string* error) {
    ProbeSettings& s = options->settings;
    const int given = parsed.Has("count") + parsed.Has("vcount") + parsed.Has("loop");
    if (given > 1) {
        *error = "give one of -c, -C and -l";
        return false;
    }
    uint64_t count = 1, period = kDefaultPeriodMs, report = 0;
    if (!NumberOption(parsed, "count", "", 1, kMaxCount, &count, error) ||
        !NumberOption(parsed, "vcount", "", 1, kMaxTimedCount, &count, error) ||
        !NumberOption(parsed, "period", " of milliseconds", 0, 3600000, &period, error) ||
        !NumberOption(parsed, "squiet", " of seconds", 1, 86400, &report, error))
        return false;
    if (given == 0 && (parsed.Has("period") || parsed.Has("squiet"))) {
        *error = "-p and -Q go with -c, -C or -l";
        return false;
    }
    if (given == 0) return true;
    s.rounds = parsed.Has("loop") ? -1 : static_cast<int32_t>(count);
    s.period_ms = static_cast<uint32_t>(period);
    s.report_ms = static_cast<uint32_t>(report * 1000);
    s.keep_times = parsed.Has("vcount");
    // One request per round, and a wait that leaves the round inside its period
    // (nine tenths of it, at most 2 s), unless asked: a silent device then never
    // makes the next round late.
    if (!parsed.Has("tries")) s.tries = 1;
    if (!parsed.Has("timeout")) s.timeout_ms = RoundTimeout(s.period_ms);
    options->output.repeated = true;
    options->output.times = s.keep_times ? static_cast<size_t>(count) : 0;
    return true;
}

bool ParseFormat(const ParsedArgs& parsed, ProbeOptions* options, std::string* error) {
    OutputChoice& o = options->output;
    if (parsed.Has("json")) o.format = Format::kJson;
    if (auto text = parsed.Last("format")) {
        const struct {
            const char* name;
            Format format;
        } formats[] = {{"table", Format::kTable},
                       {"json", Format::kJson},
                       {"csv", Format::kCsv},
                       {"prometheus", Format::kPrometheus}};
        bool known = false;
        for (const auto& f : formats) {
            if (*text != f.name) continue;
            if (parsed.Has("json") && f.format != Format::kJson) {
                *error = "give --json or --format " + *text + ", not both";
                return false;
            }
            o.format = f.format;
            known = true;
        }
        if (!known) {
            *error = "format '" + Printable(*text) + "' is not table, json, csv or prometheus";
            return false;
        }
    }
    if (o.format == Format::kPrometheus && parsed.Has("loop")) {
        *error = "a Prometheus page holds one run: use -c, or nvx serve to keep probing";
        return false;
    }
    if (parsed.Has("alive") && parsed.Has("unreachable")) {
        *error = "give -a or -u, not both";
        return false;
    }
    o.header = !parsed.Has("no-header");
    o.alive_only = parsed.Has("alive");
    o.unreachable_only = parsed.Has("unreachable");
    options->stats = parsed.Has("stats");
    return true;
}

// Options and the list of addresses from the parsed words; kExitOk to go on, else the
// exit status.
int ParseProbeOptions(const Invocation& call, const ParsedArgs& parsed, ProbeOptions* options) {
    std::string error;
    if (!ParseNumbers(parsed, options, &error) || !ParseProbeKind(parsed, options, &error) ||
        !ReadFamilyOption(parsed, &options->settings.family, &error) ||
        !ParseRounds(parsed, options, &error) || !ParseFormat(parsed, options, &error) ||
        !ParseMacOption(parsed, options, &error) || !ParseCommunity(call, parsed, options, &error))
        return UsageError(call.command, error);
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

// The text kept in texts, whose room was reserved for every text of the list.
const char* Keep(const std::string& text, ProbeTexts* texts) {
    const char* at = texts->data() + texts->size();
    texts->insert(texts->end(), text.begin(), text.end());
    texts->push_back('\0');
    return at;
}

// Checks every address before anything is sent; fills the jobs, their texts and the
// probe names expected for them.
int PlanJobs(const std::string& command, const ProbeOptions& options, bool icmp_allowed,
             ProbeTexts* texts, std::vector<ProbeJob>* jobs, std::vector<const char*>* probes) {
    size_t room = 0;
    for (const ListedAddress& a : options.addresses) room += a.text.size() + 1;
    texts->reserve(room);  // exactly: the jobs point into it
    jobs->reserve(options.addresses.size());
    probes->reserve(options.addresses.size());
    const int32_t with = options.settings.probe_with;
    const bool icmp = with == NVX_PROBE_WITH_ICMP || (icmp_allowed && with != NVX_PROBE_WITH_SNMP);
    for (const ListedAddress& a : options.addresses) {
        CheckedAddress address;
        std::string why;
        const auto where = [&a] { return a.origin.empty() ? "" : a.origin + ": "; };
        if (!CheckTarget(a, &address, &why)) return BadArgument(command, why);
        const bool placeholder = address.placeholder;
        if (placeholder && !options.has_mac)
            return BadArgument(command, where() + "'" + Printable(a.text) +
                                            "' stands for a device known by its "
                                            "MAC address: give it with --mac");
        jobs->push_back({Keep(a.text, texts), placeholder ? options.mac : nullptr});
        probes->push_back(address.kind == AddressKind::kIpx ? "ipx" : (icmp ? "icmp" : "snmp"));
    }
    return kExitOk;
}

void NoteWhatCannotWork(const std::string& command, const std::vector<const char*>& probes,
                        int32_t with, bool icmp_allowed) {
    bool ip = false, ipx = false;
    for (const char* p : probes) {
        ip = ip || std::strcmp(p, "ipx") != 0;
        ipx = ipx || std::strcmp(p, "ipx") == 0;
    }
    if (ip && !icmp_allowed && with == NVX_PROBE_WITH_AUTO)
        Note(command,
             "this user may not open ICMP sockets, so probes fall back to SNMP (UDP port "
             "161): devices that do not answer SNMP show as down; " +
                 RawSocketAdvice());
    if (ip && !icmp_allowed && with == NVX_PROBE_WITH_ICMP)
        Note(command, "this user may not open ICMP sockets, so every device shows as no_socket; " +
                          RawSocketAdvice());
    if (ipx && NVX_GetHostSupportedProtocol("ipx") == 0)
        Note(command,
             "IPX is not available on this host, so IPX addresses show as no_socket; the "
             "IPXOverUDP setting carries IPX over UDP");
}

// The exit status of the rows, fping's way: the highest that applies.
class ExitStatus {
  public:
    void Add(const NVX_ProbeResultEx& r, bool repeated) {
        const bool answered = repeated ? r.received > 0 : r.status == NVX_PROBE_UP;
        int status = answered ? kExitOk : kExitFailed;
        if (r.status == NVX_PROBE_UNRESOLVED || r.status == NVX_PROBE_BAD_ADDRESS)
            status = kExitUnresolved;
        if (r.status == NVX_PROBE_NO_SOCKET || r.status == NVX_PROBE_SEND_FAILED)
            status = kExitSystem;
        if (status > status_) status_ = status;
    }
    void Raise(int status) {
        if (status > status_) status_ = status;
    }
    int status() const { return status_; }

  private:
    int status_ = kExitOk;
};

class Printer {
  public:
    Printer(const ProbeOptions& options, const std::vector<ProbeJob>& jobs,
            const std::vector<const char*>& probes)
        : options_(options),
          jobs_(jobs),
          probes_(probes),
          output_(options.output, AddressWidth(jobs)) {}

    void Start() {
        if (options_.output.format != Format::kPrometheus) Write(output_.Header());
        std::fflush(stdout);
    }
    // A single round's row, as it comes.
    void Row(size_t i, const NVX_ProbeResultEx& r) {
        Take(r);
        if (options_.output.format == Format::kPrometheus) {
            rows_.push_back(RowOf(i, r, nullptr));
            return;
        }
        Write(output_.Row(RowOf(i, r, nullptr)));
    }
    // Every row of repeated rounds: at each report period, and once more (final) when
    // the rounds are over. A table's later reports start with the header again.
    void Report(const std::vector<NVX_ProbeResultEx>& rows,
                const std::vector<std::vector<int64_t>>& times, bool final) {
        const bool prometheus = options_.output.format == Format::kPrometheus;
        if (prometheus && !final) return;
        if (reports_++ > 0 && options_.output.format == Format::kTable) Write(output_.Header());
        for (size_t i = 0; i < rows.size(); ++i) {
            const std::vector<int64_t>* t = times.empty() ? nullptr : &times[i];
            if (final) Take(rows[i]);
            if (prometheus) {
                rows_.push_back(RowOf(i, rows[i], t));
            } else {
                Write(output_.Row(RowOf(i, rows[i], t)));
            }
        }
        std::fflush(stdout);
    }
    // The Prometheus page, and --stats.
    void Finish(double run_seconds) {
        if (options_.output.format == Format::kPrometheus) {
            Write(output_.Prometheus(rows_, options_.stats ? &stats_ : nullptr, run_seconds));
        } else if (options_.stats) {
            std::string text;
            switch (options_.output.format) {
                case Format::kJson:
                    text = stats_.Json() + "\n";
                    break;
                case Format::kCsv:
                    text = stats_.Csv(options_.output.header);
                    break;
                default:
                    text = stats_.Text() + "\n";
            }
            std::fputs(text.c_str(), stderr);
        }
        std::fflush(stdout);
    }
    const ExitStatus& exit_status() const { return exit_; }
    size_t up() const { return up_; }

  private:
    // Measured in place: a copy of a long list's addresses would outlast its use in
    // the heap's peak.
    static size_t AddressWidth(const std::vector<ProbeJob>& jobs) {
        size_t width = 0;
        for (const ProbeJob& j : jobs) width = std::max(width, Printable(j.address).size());
        return width;
    }
    ProbeRow RowOf(size_t i, const NVX_ProbeResultEx& r, const std::vector<int64_t>* t) const {
        return ProbeRow{jobs_[i].address, probes_[i], r, t};
    }
    // Counts a row once for --stats and the exit status. Over rounds, a device that
    // answered at least once counts as up, with its mean answer time.
    void Take(const NVX_ProbeResultEx& r) {
        const bool repeated = options_.output.repeated;
        exit_.Add(r, repeated);
        up_ += r.status == NVX_PROBE_UP;
        if (repeated && r.received > 0) {
            stats_.Add(NVX_PROBE_UP, static_cast<uint64_t>(r.mean_us));
        } else {
            stats_.Add(r.status == NVX_PROBE_UP && repeated ? NVX_PROBE_DOWN : r.status,
                       r.elapsed_us);
        }
    }
    // Rows are flushed by the batch, not one by one: a list of 65,536 would otherwise
    // spend more time writing than probing.
    static void Write(const std::string& text) { std::fputs(text.c_str(), stdout); }

    const ProbeOptions& options_;
    const std::vector<ProbeJob>& jobs_;
    const std::vector<const char*>& probes_;
    ProbeOutput output_;
    std::vector<ProbeRow> rows_;
    ProbeStats stats_;
    ExitStatus exit_;
    size_t up_ = 0;
    int reports_ = 0;
};

int Probe(const std::string& command, ProbeOptions& options) {
    if (options.has_community && NVX_SetProbeCommunity(options.community.c_str()) != 0)
        return UsageError(command, "the library refused the community");
    ProbeTexts texts;
    std::vector<ProbeJob> jobs;
    std::vector<const char*> probes;
    const bool icmp_allowed = IcmpAllowed();
    if (int status = PlanJobs(command, options, icmp_allowed, &texts, &jobs, &probes))
        return status;
    // The jobs hold the addresses now: the list as read (with its labels) goes, so that
    // a long list is not kept twice while it is probed.
    std::vector<ListedAddress>().swap(options.addresses);
    NoteWhatCannotWork(command, probes, options.settings.probe_with, icmp_allowed);

    Printer printer(options, jobs, probes);
    printer.Start();
    ProgressLine progress(StderrIsTerminal() && jobs.size() > 1);
    CatchInterrupt();
    const auto started = std::chrono::steady_clock::now();
    ProbeHandlers handlers;
    handlers.on_result = [&](size_t i, const NVX_ProbeResultEx& r) {
        progress.Clear();
        printer.Row(i, r);
    };
    handlers.on_report = [&](const std::vector<NVX_ProbeResultEx>& rows,
                             const std::vector<std::vector<int64_t>>& times, bool final) {
        progress.Clear();
        printer.Report(rows, times, final);
    };
    handlers.on_tick = [&](size_t done) {
        std::fflush(stdout);
        if (done < jobs.size())
            progress.Show("probed " + std::to_string(done) + " of " + std::to_string(jobs.size()) +
                          (options.output.repeated ? " this round" : "") + ", " +
                          std::to_string(printer.up()) + " up");
    };
    const ProbeRunOutcome run = RunProbes(jobs, options.settings, handlers);
    progress.Clear();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    printer.Finish(took.count());
    ExitStatus status = printer.exit_status();
    if (!run.ran) {
        Note(command, "the library could not run the probes (out of memory?)");
        status.Raise(kExitSystem);
    }
    if (run.late)
        Note(command, "a round took longer than the period of " +
                          std::to_string(options.settings.period_ms) +
                          " ms: the next round started late");
    if (run.interrupted) {
        Note(command, "interrupted: rows not known by then show as stopped");
        status.Raise(kExitInterrupted);
    }
    return status.status();
}

}  // namespace

int RunProbe(const Invocation& call) {
    ParsedArgs parsed;
    if (const auto done = ParseCommandArgs(call, kOptions, kHelp, &parsed)) return *done;
    ProbeOptions options;
    if (int status = ParseProbeOptions(call, parsed, &options)) return status;
    LibrarySession session;
    if (!session.started()) return StartFailure(call.command, session);
    // IPv6 texts are read by the library, once it has started.
    std::string error;
    if (!ExpandIpv6(&options.addresses, &error)) return BadArgument(call.command, error);
    return Probe(call.command, options);
}

}  // namespace nvx::tool
