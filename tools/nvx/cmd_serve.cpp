// nvx serve: a Prometheus exporter that probes a whole fleet once a period and serves
// the last finished round at /metrics.
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "args.h"
#include "command.h"
#include "community_option.h"
#include "family_option.h"
#include "nvx.h"
#include "output.h"
#include "serve_http.h"
#include "serve_loop.h"
#include "serve_targets.h"
#include "terminal.h"

namespace nvx::tool {
namespace {

// 9834: in the range 9100-9999 that Prometheus exporters take their ports from, and
// the default of no common exporter (node 9100, blackbox 9115, snmp 9116, smokeping
// 9374 ...), so that nvx serve can run beside them without a flag.
constexpr const char* kDefaultListen = "127.0.0.1:9834";
constexpr uint32_t kDefaultPeriodMs = 10000;

const std::vector<OptionSpec> kOptions = {
    {"file", 'f', "FILE", "read targets from FILE, one a line with its labels (repeatable)"},
    {"listen", 'l', "ADDRESS:PORT", "serve HTTP there (default 127.0.0.1:9834)"},
    {"period", 'p', "MS", "start a round every MS (100 to 3600000 ms, default 10000)"},
    {"interval", 'i', "MS", "pause between two requests (0 to 60000 ms, default 1)"},
    {"jobs", 'j', "N", "wait for at most N devices at once (1 to 1024, default: no limit)"},
    {"tries", 0, "N", "requests per device and round at most (0 to 100, default 1; 0 means 1)"},
    {"timeout", 0, "MS", "wait after each request (1 to 600000 ms, default 1000)"},
    {"probe", 0, "KIND", "auto (default), icmp, snmp or icmp-then-snmp"},
    kIpv4Option,
    kIpv6Option,
    {"community", 0, "TEXT", "SNMP read community for SNMP probes"},
    {"community-file", 0, "FILE", "read the community from the first line of FILE"},
    kHelpOption,
};

constexpr const char* kHelp =
    "usage: nvx serve [OPTIONS] [ADDRESS...] [-f FILE...]\n"
    "\n"
    "A Prometheus exporter: probes every target once a period, as nvx probe would,\n"
    "and serves the last finished round over HTTP at /metrics (a status page at /).\n"
    "Targets are addresses, names and ranges, on the command line or in files, as\n"
    "nvx probe takes them (IPv4 and IPv6, 2001:db8::/112 and FIRST-LAST ranges); in a\n"
    "file, words after the address are labels (site=berlin model=\"LP 4\") that every\n"
    "sample of the device carries, beside address, resolved (the address probed, IPv6\n"
    "as RFC 5952 writes it), family (ipv4, ipv6 or ipx) and probe. A name is probed at\n"
    "its IPv4 address, else its IPv6 one; -4 and -6 keep to one family.\n"
    "\n"
    "Per device: nvx_probe_up, nvx_probe_last_rtt_seconds, nvx_probe_sent_total,\n"
    "nvx_probe_received_total and the histogram nvx_probe_rtt_seconds (buckets from\n"
    "100 us to 1 s). Per run: nvx_serve_targets by outcome, rounds, periods kept and\n"
    "missed, the last round's duration.\n"
    "\n"
    "--probe: auto sends an ICMP echo where this program may, else an SNMP get-next\n"
    "(UDP port 161) with the read community; icmp and snmp send only that (icmp: a\n"
    "target without ICMP sockets is no_socket); icmp-then-snmp asks SNMP of a target\n"
    "ICMP left silent. The community is a credential: it is never printed.\n"
    "\n"
    "SIGHUP reads the files again: devices that stay keep their counters, and the\n"
    "next round probes the new list. SIGTERM and SIGINT stop it.\n"
    "\n"
    "Exit status: 0 when stopped by a signal, 1 when it could not run, 2 for bad usage.\n"
    "\n"
    "Options:\n";

struct ServeOptions {
    TargetSources sources;
    ListenAddress listen;
    RoundSettings round;
    uint32_t period_ms = kDefaultPeriodMs;
};

// A number option within [min, max] into *out; false with *error naming it.
bool NumberOption(const ParsedArgs& parsed, const char* name, uint64_t min, uint64_t max,
                  uint64_t* out, std::string* error) {
    const auto text = parsed.Last(name);
    if (!text) return true;
    if (ParseNumber(*text, min, max, out)) return true;
    *error = std::string(name) + " '" + Printable(*text) + "' is not a number from " +
             std::to_string(min) + " to " + std::to_string(max);
    return false;
}

constexpr size_t kMaxCommunity = 101;  // what the library's SNMP probe takes

bool ParseProbeKind(const ParsedArgs& parsed, int32_t* probe_with, std::string* error) {
    const std::string kind = parsed.Last("probe").value_or("auto");
    const std::pair<const char*, int32_t> kinds[] = {
        {"auto", NVX_PROBE_WITH_AUTO},
        {"icmp", NVX_PROBE_WITH_ICMP},
        {"snmp", NVX_PROBE_WITH_SNMP},
        {"icmp-then-snmp", NVX_PROBE_WITH_ICMP_THEN_SNMP},
    };
    for (const auto& [name, value] : kinds) {
        if (kind == name) {
            *probe_with = value;
            return true;
        }
    }
    *error = "probe '" + Printable(kind) + "' is not auto, icmp, snmp or icmp-then-snmp";
    return false;
}

bool ParseServeOptions(const Invocation& call, const ParsedArgs& parsed, ServeOptions* options,
                       std::string* error) {
    bool community_given = false;
    if (!ParseProbeKind(parsed, &options->round.probe_with, error) ||
        !ReadFamilyOption(parsed, &options->round.family, error) ||
        !ReadCommunityOption(call, parsed, kMaxCommunity, &options->round.community,
                             &community_given, error))
        return false;
    uint64_t period = kDefaultPeriodMs, interval = 1, jobs = 0, tries = 1, timeout = 1000;
    if (!NumberOption(parsed, "period", 100, 3600000, &period, error) ||
        !NumberOption(parsed, "interval", 0, 60000, &interval, error) ||
        !NumberOption(parsed, "jobs", 1, 1024, &jobs, error) ||
        !NumberOption(parsed, "tries", 0, 100, &tries, error) ||
        !NumberOption(parsed, "timeout", 1, 600000, &timeout, error))
        return false;
    const uint64_t waits = (tries == 0 ? 1 : tries) * timeout;
    if (waits >= period) {
        *error = "tries x timeout (" + std::to_string(waits) +
                 " ms) must be shorter than the period (" + std::to_string(period) + " ms)";
        return false;
    }
    options->period_ms = static_cast<uint32_t>(period);
    options->round.tries = static_cast<int32_t>(tries);
    options->round.timeout_ms = static_cast<uint32_t>(timeout);
    options->round.interval_ms = static_cast<uint32_t>(interval);
    options->round.in_flight = static_cast<int32_t>(jobs);
    if (!ParseListenAddress(parsed.Last("listen").value_or(kDefaultListen), &options->listen,
                            error) ||
        !HttpServer::IsListenAddress(options->listen, error))
        return false;
    options->sources.words = parsed.positionals;
    if (parsed.Has("file")) options->sources.files = parsed.values.at("file");
    for (const std::string& f : options->sources.files) {
        if (f == "-") {
            *error = "the targets are read again on SIGHUP, so they cannot come from stdin";
            return false;
        }
    }
    if (options->sources.words.empty() && options->sources.files.empty()) {
        *error = "give an ADDRESS or -f FILE";
        return false;
    }
    return true;
}

// Says when the list cannot be sent within a period at the pace asked for.
void NoteSlowPace(const std::string& command, const ServeOptions& options, size_t targets) {
    const uint64_t send_ms = uint64_t{options.round.interval_ms} * targets;
    if (send_ms + options.round.timeout_ms < options.period_ms) return;
    Note(command, "sending to " + std::to_string(targets) + " targets " +
                      std::to_string(options.round.interval_ms) + " ms apart takes " +
                      std::to_string(send_ms) + " ms, too long for a period of " +
                      std::to_string(options.period_ms) +
                      " ms: periods will be missed (a shorter --interval or a longer --period)");
}

std::string ListenText(const ListenAddress& where, uint16_t port) {
    const std::string host = where.host.empty() ? "0.0.0.0" : where.host;
    return (where.ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

void Reload(const std::string& command, const TargetSources& sources, ServeLoop* loop) {
    ServeTargets targets;
    size_t repeated = 0;
    std::string error;
    if (!LoadTargets(sources, &targets, &repeated, &error)) {
        Note(command, "reload failed, probing the list before it: " + error);
        loop->CountFailedReload();
        return;
    }
    Note(command, "reloaded: " + std::to_string(targets.size()) + " targets");
    loop->Replace(std::move(targets));
}

int Serve(const std::string& command, const ServeOptions& options) {
    ServeTargets targets;
    size_t repeated = 0;
    std::string error;
    if (!LoadTargets(options.sources, &targets, &repeated, &error))
        return BadArgument(command, error);
    if (repeated > 0)
        Note(command, std::to_string(repeated) + " addresses given again are probed once");
    NoteSlowPace(command, options, targets.size());
    const size_t count = targets.size();
    CatchInterrupt();
    CatchReload();
    ServeLoop loop(std::move(targets), options.round, options.period_ms);
    auto server = HttpServer::Start(
        options.listen, [&loop] { return loop.Latest(); }, &error);
    if (!server) return Failure(command, error);
    if (!loop.Start()) return Failure(command, "out of memory");
    Note(command, "probing " + std::to_string(count) + " targets every " +
                      std::to_string(options.period_ms) + " ms; metrics at http://" +
                      ListenText(options.listen, server->port()) + "/metrics");
    while (!InterruptRequested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (TakeReloadRequest()) Reload(command, options.sources, &loop);
    }
    loop.Stop();
    server.reset();
    Note(command, "stopped");
    return kExitOk;
}

}  // namespace

int RunServe(const Invocation& call) {
    ParsedArgs parsed;
    if (const auto done = ParseCommandArgs(call, kOptions, kHelp, &parsed)) return *done;
    ServeOptions options;
    std::string error;
    if (!ParseServeOptions(call, parsed, &options, &error)) return UsageError(call.command, error);
    LibrarySession session;
    if (!session.started()) return StartFailure(call.command, session);
    return Serve(call.command, options);
}

}  // namespace nvx::tool
