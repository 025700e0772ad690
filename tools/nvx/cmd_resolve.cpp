// nvx resolve: names and addresses through the library's host cache.
#include <cstdio>
#include <cstring>

#include "address_check.h"
#include "args.h"
#include "command.h"
#include "nvx.h"
#include "output.h"

namespace nvx::tool {
namespace {

const std::vector<OptionSpec> kOptions = {
    {"json", 0, nullptr, "one JSON object per name instead of the table"},
    kHelpOption,
};

constexpr const char* kHelp =
    "usage: nvx resolve NAME|ADDRESS...\n"
    "\n"
    "Resolves host names to IPv4 addresses, and dotted addresses to names, the way\n"
    "every program using nvx does: through its host cache, which remembers answers\n"
    "and failures for ten minutes, and only while the DNSLookup setting allows name\n"
    "look-ups. Exit status 0 when everything resolved, 1 when something did not.\n"
    "\n"
    "Options:\n";

struct Answer {
    std::string query;
    bool resolved = false;
    std::string name;
    uint32_t address_net = 0;
};

Answer Resolve(const std::string& query, const CheckedAddress& checked) {
    Answer answer;
    answer.query = query;
    char name[1025] = {0};
    if (checked.kind == AddressKind::kIpv4) {
        uint8_t bytes[4];
        std::memcpy(bytes, &checked.ipv4_net, sizeof bytes);
        answer.resolved =
            NVX_HostCacheRetrieval(bytes, nullptr, name, sizeof name, &answer.address_net) == 0;
    } else {
        answer.resolved = NVX_HostCacheRetrieval(nullptr, query.c_str(), name, sizeof name,
                                                 &answer.address_net) == 0;
    }
    answer.name = name;
    return answer;
}

void PrintJson(const Answer& a) {
    JsonObject object;
    object.Add("query", a.query).AddBool("resolved", a.resolved);
    if (a.resolved) object.Add("name", a.name).Add("address", Ipv4Text(a.address_net));
    std::printf("%s\n", object.Text().c_str());
}

void PrintTable(const std::vector<Answer>& answers) {
    std::vector<std::vector<std::string>> rows = {{"QUERY", "NAME", "ADDRESS"}};
    for (const Answer& a : answers) {
        if (a.resolved) {
            rows.push_back({Printable(a.query), Printable(a.name), Ipv4Text(a.address_net)});
        } else {
            rows.push_back({Printable(a.query), "unresolved"});
        }
    }
    const std::vector<size_t> widths = ColumnWidths(rows);
    for (const auto& row : rows) std::printf("%s\n", TableRow(row, widths).c_str());
}

}  // namespace

int RunResolve(const Invocation& call) {
    ParsedArgs parsed;
    if (const auto done = ParseCommandArgs(call, kOptions, kHelp, &parsed)) return *done;
    if (parsed.positionals.empty()) return UsageError(call.command, "give a NAME or an ADDRESS");
    LibrarySession session;
    if (!session.started()) return StartFailure(call.command, session);
    std::vector<CheckedAddress> checked;
    std::string error;
    for (const std::string& query : parsed.positionals) {
        CheckedAddress address;
        if (!CheckAddress(query, &address, &error)) return BadArgument(call.command, error);
        if (address.kind == AddressKind::kIpx)
            return BadArgument(call.command, "'" + query +
                                                 "' is an IPX address: only IPv4 "
                                                 "names and addresses resolve");
        checked.push_back(address);
    }
    std::vector<Answer> answers;
    bool all = true;
    for (size_t i = 0; i < checked.size(); ++i) {
        answers.push_back(Resolve(parsed.positionals[i], checked[i]));
        all = all && answers.back().resolved;
    }
    if (parsed.Has("json")) {
        for (const Answer& a : answers) PrintJson(a);
    } else {
        PrintTable(answers);
    }
    return all ? kExitOk : kExitFailed;
}

}  // namespace nvx::tool
