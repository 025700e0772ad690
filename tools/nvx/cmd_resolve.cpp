// nvx resolve: names and addresses through the library's host cache.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "address_check.h"
#include "args.h"
#include "command.h"
#include "ip_literal.h"
#include "nvx.h"
#include "output.h"
#include "progress.h"
#include "terminal.h"

namespace nvx::tool {
namespace {

const std::vector<OptionSpec> kOptions = {
    {"json", 0, nullptr, "one JSON object per address instead of the table"},
    {"ipv4", '4', nullptr, "IPv4 answers only (with -6: both families)"},
    {"ipv6", '6', nullptr, "IPv6 answers only (with -4: both families)"},
    kHelpOption,
};

constexpr const char* kHelp =
    "usage: nvx resolve [-4] [-6] NAME|ADDRESS...\n"
    "\n"
    "Resolves host names to addresses, and IPv4 and IPv6 addresses to names, the way\n"
    "every program using nvx does: through its host cache, which remembers answers\n"
    "and failures for ten minutes, and only while the DNSLookup setting allows name\n"
    "look-ups. A name shows its IPv4 address, or its IPv6 addresses when it has no\n"
    "IPv4 one; -6 shows its IPv6 addresses, -4 -6 both families, a row each. An IPv6\n"
    "address (bracketed or not, with its %zone, which is part of the question) shows\n"
    "its name and its RFC 5952 text; an IPv4-mapped one (::ffff:192.0.2.5) is asked\n"
    "and shown as the IPv4 address it stands for. An address without a name is\n"
    "unresolved.\n"
    "Names are looked up at once, up to 16 at a time, and shown in the order given;\n"
    "on a terminal a progress line counts them meanwhile.\n"
    "Exit status 0 when everything resolved, 1 when something did not.\n"
    "\n"
    "Options:\n";

constexpr int kMaxAddresses = 16;

// One address of an answer.
struct Row {
    std::string address;
    bool ipv6 = false;
};

struct Answer {
    std::string query;
    bool resolved = false;
    std::string name;
    std::vector<Row> rows;
};

// What a name is asked for.
struct Families {
    bool ipv4 = true;
    bool ipv6 = false;
    bool ipv6_fallback = true;  // the IPv6 answers when there is no IPv4 one
};

// Today's answer: one IPv4 address of a name, or the name of an IPv4 address.
void AddIpv4(const std::string& query, const CheckedAddress& checked, Answer* answer) {
    char name[1025] = {0};
    uint32_t address_net = 0;
    if (checked.kind == AddressKind::kIpv4) {
        uint8_t bytes[4];
        std::memcpy(bytes, &checked.ipv4_net, sizeof bytes);
        answer->resolved =
            NVX_HostCacheRetrieval(bytes, nullptr, name, sizeof name, &address_net) == 0;
    } else {
        answer->resolved =
            NVX_HostCacheRetrieval(nullptr, query.c_str(), name, sizeof name, &address_net) == 0;
    }
    if (!answer->resolved) return;
    answer->name = name;
    answer->rows.push_back({Ipv4Text(address_net), false});
}

// A name's IPv6 addresses.
void AddIpv6(const std::string& query, Answer* answer) {
    NVX_SockAddrStorage addrs[kMaxAddresses];
    char name[1025] = {0};
    const int n = NVX_ResolveAddresses(query.c_str(), NVX_FAMILY_IPV6_ONLY, addrs, kMaxAddresses,
                                       name, sizeof name);
    if (n <= 0) return;
    for (int i = 0; i < n; ++i) answer->rows.push_back({AddressText(addrs[i]), true});
    if (!answer->resolved) answer->name = name;
    answer->resolved = true;
}

Answer Resolve(const std::string& query, const CheckedAddress& checked, const Families& want) {
    Answer answer;
    answer.query = query;
    if (want.ipv4 || checked.kind == AddressKind::kIpv4) AddIpv4(query, checked, &answer);
    if (checked.kind == AddressKind::kName &&
        (want.ipv6 || (want.ipv6_fallback && !answer.resolved))) {
        AddIpv6(query, &answer);
    }
    return answer;
}

// The name of an IPv6 literal, asked with its zone. An IPv4-mapped address is the
// IPv4 address it stands for, to the library and in its row.
Answer Ipv6LiteralAnswer(const std::string& query, const NVX_SockAddrStorage& addr) {
    Answer answer;
    answer.query = query;
    char name[1025] = {0};
    answer.resolved = NVX_ResolveAddrName(&addr, name, sizeof name) == 0;
    if (!answer.resolved) return answer;
    answer.name = name;
    const std::string ipv4 = MappedIpv4Text(addr);
    answer.rows.push_back(ipv4.empty() ? Row{AddressText(addr), true} : Row{ipv4, false});
    return answer;
}

void PrintJson(const Answer& a) {
    if (!a.resolved) {
        JsonObject object;
        object.Add("query", a.query).AddBool("resolved", false);
        std::printf("%s\n", object.Text().c_str());
        return;
    }
    for (const Row& row : a.rows) {
        JsonObject object;
        object.Add("query", a.query).AddBool("resolved", true);
        object.Add("name", a.name).Add("address", row.address);
        if (row.ipv6) object.Add("family", "ipv6");
        std::printf("%s\n", object.Text().c_str());
    }
}

void PrintTable(const std::vector<Answer>& answers) {
    std::vector<std::vector<std::string>> rows = {{"QUERY", "NAME", "ADDRESS"}};
    for (const Answer& a : answers) {
        if (!a.resolved) {
            rows.push_back({Printable(a.query), "unresolved"});
            continue;
        }
        for (const Row& row : a.rows) {
            rows.push_back({Printable(a.query), Printable(a.name), row.address});
        }
    }
    const std::vector<size_t> widths = ColumnWidths(rows);
    for (const auto& row : rows) std::printf("%s\n", TableRow(row, widths).c_str());
}

// Names looked up at once: a silent name server holds each look-up for seconds, and
// the host cache answers several threads at a time.
constexpr size_t kResolvers = 16;

// Every answer, in the order of the queries, looked up on up to kResolvers threads;
// on a terminal a progress line counts them meanwhile.
std::vector<Answer> ResolveAll(size_t count, const std::function<Answer(size_t)>& resolve) {
    std::vector<Answer> answers(count);
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::condition_variable changed;
    size_t done = 0;
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < count;) {
            Answer a = resolve(i);
            std::lock_guard<std::mutex> lock(mutex);
            answers[i] = std::move(a);
            ++done;
            changed.notify_one();
        }
    };
    std::vector<std::thread> threads;
    for (size_t t = 1; t < std::min(count, kResolvers); ++t) threads.emplace_back(work);
    ProgressLine progress(StderrIsTerminal() && count > 1);
    if (threads.empty()) {
        work();
    } else {
        std::unique_lock<std::mutex> lock(mutex);
        while (done < count) {
            changed.wait_for(lock, std::chrono::milliseconds(200));
            progress.Show("resolved " + std::to_string(done) + " of " + std::to_string(count));
        }
    }
    for (std::thread& t : threads) t.join();
    progress.Clear();
    return answers;
}

Families Wanted(const ParsedArgs& parsed) {
    Families want;
    if (parsed.Has("ipv6")) {
        want.ipv6 = true;
        want.ipv4 = parsed.Has("ipv4");
        want.ipv6_fallback = false;
    } else if (parsed.Has("ipv4")) {
        want.ipv6_fallback = false;
    }
    return want;
}

}  // namespace

int RunResolve(const Invocation& call) {
    ParsedArgs parsed;
    if (const auto done = ParseCommandArgs(call, kOptions, kHelp, &parsed)) return *done;
    if (parsed.positionals.empty()) return UsageError(call.command, "give a NAME or an ADDRESS");
    LibrarySession session;
    if (!session.started()) return StartFailure(call.command, session);
    std::vector<CheckedAddress> checked;
    std::vector<std::optional<NVX_SockAddrStorage>> ipv6_literals;
    std::string error;
    for (const std::string& query : parsed.positionals) {
        CheckedAddress address;
        const bool known = CheckAddress(query, &address, &error);
        if (known && address.kind == AddressKind::kIpx)
            return BadArgument(call.command, "'" + Printable(query) +
                                                 "' is an IPX address: only IP "
                                                 "names and addresses resolve");
        NVX_SockAddrStorage ipv6;
        if (LooksLikeIpv6(query) && !LooksLikeIpx(query)) {
            if (!ReadIpv6(query, &ipv6)) {
                return BadArgument(call.command,
                                   "'" + Printable(query) + "' is not an IPv6 address");
            }
            ipv6_literals.emplace_back(ipv6);
        } else if (!known) {
            return BadArgument(call.command, error);
        } else {
            ipv6_literals.emplace_back();
        }
        checked.push_back(address);
    }
    const Families want = Wanted(parsed);
    const std::vector<Answer> answers = ResolveAll(checked.size(), [&](size_t i) {
        const std::string& query = parsed.positionals[i];
        return ipv6_literals[i] ? Ipv6LiteralAnswer(query, *ipv6_literals[i])
                                : Resolve(query, checked[i], want);
    });
    bool all = true;
    for (const Answer& a : answers) all = all && a.resolved;
    if (parsed.Has("json")) {
        for (const Answer& a : answers) PrintJson(a);
    } else {
        PrintTable(answers);
    }
    return all ? kExitOk : kExitFailed;
}

}  // namespace nvx::tool
