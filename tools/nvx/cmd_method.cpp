// nvx method: what kind of socket a method name stands for.
#include <cstdio>

#include "args.h"
#include "command.h"
#include "method_names.h"
#include "nvx.h"
#include "output.h"

namespace nvx::tool {
namespace {

const std::vector<OptionSpec> kOptions = {
    {"list", 'l', nullptr, "list every method"},
    {"json", 0, nullptr, "one JSON object per method instead of the table"},
    kHelpOption,
};

constexpr const char* kHelp =
    "usage: nvx method NAME [DEVICE-PORT]\n"
    "       nvx method --list\n"
    "\n"
    "Shows the address family, socket type, protocol and port that a method name\n"
    "stands for. DEVICE-PORT (0 to 3, 0 meaning 1) picks the port of the methods that\n"
    "have one per device port (printtcp, printspx, rcfg, scantcp, scanspx).\n"
    "\n"
    "Options:\n";

struct MethodRow {
    std::string name;
    int family = 0, type = 0, protocol = 0, port = 0;
    bool per_device_port = false;
    int device_ports[3] = {0, 0, 0};  // device ports 1, 2 and 3
};

const char* FamilyName(int family) {
    switch (family) {
        case 2:
            return "ipv4";
        case NVX_AF_IPX:
            return "ipx";
        default:
            return "?";
    }
}

const char* TypeName(int type) {
    switch (type) {
        case 1:
            return "stream";
        case 2:
            return "datagram";
        case 3:
            return "raw";
        case 5:
            return "seqpacket";
        default:
            return "?";
    }
}

const char* ProtocolName(int protocol) {
    switch (protocol) {
        case 0:
            return "default";
        case 1:
            return "icmp";
        case 17:
            return "udp";
        case 255:
            return "raw ip";
        case 1000:
            return "ipx";
        case 1001:
            return "ipx type 1";
        case 1004:
            return "ipx type 4";
        case 1256:
            return "spx";
        case 1257:
            return "spx ii";
        default:
            return "?";
    }
}

std::string Named(const char* name, int number) {
    return std::string(name) + " (" + std::to_string(number) + ")";
}

// The library's answer for a name; false when it knows no such method or refuses
// the device port. A method whose port follows the device port refuses device port 4.
bool LookUp(const std::string& name, int device_port, MethodRow* row) {
    row->name = name;
    if (NVX_GetSocketInfoByMethod(name.c_str(), device_port, &row->family, &row->type,
                                  &row->protocol, &row->port) != 0)
        return false;
    int family, type, protocol, port;
    row->per_device_port =
        NVX_GetSocketInfoByMethod(name.c_str(), 4, &family, &type, &protocol, &port) != 0;
    for (int d = 1; row->per_device_port && d <= 3; ++d)
        NVX_GetSocketInfoByMethod(name.c_str(), d, &family, &type, &protocol,
                                  &row->device_ports[d - 1]);
    return true;
}

std::string PortCell(const MethodRow& row, bool all_device_ports) {
    if (!row.per_device_port || !all_device_ports) return std::to_string(row.port);
    return std::to_string(row.device_ports[0]) + "/" + std::to_string(row.device_ports[1]) + "/" +
           std::to_string(row.device_ports[2]);
}

void PrintJson(const MethodRow& row) {
    JsonObject object;
    object.Add("method", row.name)
        .Add("family", int64_t{row.family})
        .Add("family_name", FamilyName(row.family))
        .Add("type", int64_t{row.type})
        .Add("type_name", TypeName(row.type))
        .Add("protocol", int64_t{row.protocol})
        .Add("protocol_name", ProtocolName(row.protocol))
        .Add("port", int64_t{row.port})
        .AddBool("per_device_port", row.per_device_port);
    std::printf("%s\n", object.Text().c_str());
}

void PrintTable(const std::vector<MethodRow>& rows, bool all_device_ports) {
    std::vector<std::vector<std::string>> cells = {
        {"METHOD", "FAMILY", "TYPE", "PROTOCOL", "PORT"}};
    for (const MethodRow& row : rows)
        cells.push_back({Printable(row.name), Named(FamilyName(row.family), row.family),
                         Named(TypeName(row.type), row.type),
                         Named(ProtocolName(row.protocol), row.protocol),
                         PortCell(row, all_device_ports)});
    const std::vector<size_t> widths = ColumnWidths(cells);
    for (const auto& line : cells) std::printf("%s\n", TableRow(line, widths).c_str());
}

int ListAll(bool json) {
    std::vector<MethodRow> rows;
    for (size_t i = 0; i < kMethodNameCount; ++i) {
        MethodRow row;
        if (!LookUp(kMethodNames[i], 0, &row))
            return Failure("method", std::string("the library does not know the method '") +
                                         kMethodNames[i] + "'");
        rows.push_back(row);
    }
    if (json) {
        for (const MethodRow& row : rows) PrintJson(row);
    } else {
        PrintTable(rows, true);
    }
    return kExitOk;
}

int ShowOne(const ParsedArgs& parsed, bool json) {
    const std::string& name = parsed.positionals[0];
    uint64_t device_port = 0;
    if (parsed.positionals.size() == 2 && !ParseNumber(parsed.positionals[1], 0, 3, &device_port))
        return UsageError("method",
                          "device port '" + Printable(parsed.positionals[1]) + "' is not 0 to 3");
    MethodRow row;
    if (!LookUp(name, static_cast<int>(device_port), &row))
        return BadArgument("method", "unknown method '" + Printable(name) +
                                         "'; 'nvx method --list' shows them all");
    if (json) {
        PrintJson(row);
    } else {
        PrintTable({row}, false);
    }
    return kExitOk;
}

}  // namespace

int RunMethod(const Invocation& call) {
    ParsedArgs parsed;
    if (const auto done = ParseCommandArgs(call, kOptions, kHelp, &parsed)) return *done;
    const bool list = parsed.Has("list");
    const size_t words = parsed.positionals.size();
    if (list && words != 0) return UsageError(call.command, "--list takes no method name");
    if (!list && (words < 1 || words > 2))
        return UsageError(call.command, words == 0 ? "which method? give a NAME or --list"
                                                   : "too many arguments");
    LibrarySession session;
    if (!session.started()) return StartFailure(call.command, session);
    return list ? ListAll(parsed.Has("json")) : ShowOne(parsed, parsed.Has("json"));
}

}  // namespace nvx::tool
