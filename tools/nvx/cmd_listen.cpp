// nvx listen: every datagram sent to a shared UDP port, with its true sender, beside
// any other program that listens on the same port.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fstream>

#include "address_check.h"
#include "args.h"
#include "command.h"
#include "community_option.h"
#include "listen_receive.h"
#include "nvx.h"
#include "output.h"
#include "snmp_listen.h"
#include "terminal.h"

namespace nvx::tool {
namespace {

constexpr uint16_t kUnsharablePort = 55536;  // its control port, the port plus 10000, is 0
constexpr size_t kShownBytes = 16;
constexpr int kWaitSliceMs = 200;  // how soon Ctrl-C is noticed

const std::vector<OptionSpec> kOptions = {
    {"group", 'g', "ADDRESS", "also receive what is sent to this IPv4 multicast group"},
    {"count", 'c', "N", "stop after N datagrams"},
    {"json", 0, nullptr, "one JSON object per datagram (with all its bytes in hex)"},
    {"snmp", 0, nullptr, "decode each datagram as an SNMP trap or inform"},
    {"mib-names", 0, "FILE", "with --snmp: names for OIDs, one 'OID NAME' a line"},
    {"community", 0, "TEXT", "with --snmp: print only traps of this community"},
    {"community-file", 0, "FILE", "read the community from the first line of FILE"},
    {"no-ack", 0, nullptr, "with --snmp: leave informs unanswered"},
    kHelpOption,
};

// Longer than any community a device is configured with; a datagram is no longer.
constexpr size_t kMaxCommunity = 255;

constexpr const char* kHelp =
    "usage: nvx listen [OPTIONS] PORT\n"
    "\n"
    "Receives the datagrams sent to UDP port PORT on this host, sharing the port with\n"
    "every other program that listens on it through nvx: each of them gets every\n"
    "datagram. Prints one line per datagram: the local time, the true sender's\n"
    "address and port, the length and the first bytes in hex. Ctrl-C stops and\n"
    "leaves the port to the others. The port plus 10000 (modulo 65536) is used too,\n"
    "by the listener that holds the port. Empty datagrams are not passed on. The\n"
    "shared port is IPv4 only: its messages between listeners carry IPv4 addresses.\n"
    "\n"
    "With --snmp each datagram is decoded as an SNMP notification (SNMPv1 and v2c\n"
    "traps, v2c informs; of SNMPv3 the header only) and printed as one line: time\n"
    "with its zone, true sender, version, trap OID, uptime, and every binding as\n"
    "'OID = TYPE: value', OIDs in numbers unless --mib-names names them. A message\n"
    "that does not decode is shown as malformed, with what is wrong. Informs are\n"
    "answered by the listener that holds the port, once however many listen. The\n"
    "community is a credential and is never printed, in raw mode neither (its bytes\n"
    "show as **); with --community only traps of that community are printed, the\n"
    "others dropped and counted. Ctrl-C prints the counts on stderr.\n"
    "\n"
    "Options:\n";

struct ListenOptions {
    uint16_t port = 0;
    std::string group;
    uint64_t count = 0;  // 0: no limit
    bool json = false;
    bool snmp = false;
    TrapListenOptions traps;
};

struct Sender {
    std::string address;
    uint16_t port;
};

std::string NowText() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    char text[32] = "?";
    if (const std::tm* local = std::localtime(&seconds))
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", local);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(ms));
    return std::string(text) + fraction;
}

// The IPv4 socket address as the receive wrote it: port at bytes 2-3, address at 4-7,
// both in network byte order.
Sender SenderOf(const uint8_t address[16]) {
    uint32_t address_net;
    std::memcpy(&address_net, address + 4, sizeof address_net);
    return {Ipv4Text(address_net), static_cast<uint16_t>(address[2] << 8 | address[3])};
}

// Hex of the datagram in which an SNMP community's bytes show as "**": the
// community is a credential wherever it travels.
std::string HexWithoutCommunity(const uint8_t* data, size_t size, size_t shown, bool spaced) {
    std::string hex = spaced ? HexBytes(data, size, shown) : HexString(data, size);
    uint32_t offset = 0, length = 0;
    if (NVX_SnmpCommunityAt(data, static_cast<int>(size), &offset, &length) != 0) return hex;
    const size_t step = spaced ? 3 : 2;
    for (size_t i = offset; i < offset + length && i < shown; ++i) hex.replace(i * step, 2, "**");
    return hex;
}

// false once the output cannot be written (a reader that went away, a full disk).
bool PrintDatagram(const ListenOptions& options, const Sender& from, const uint8_t* data,
                   size_t size) {
    const std::string time = NowText();
    if (options.json) {
        JsonObject o;
        o.Add("time", time)
            .Add("from", from.address)
            .Add("port", int64_t{from.port})
            .Add("length", static_cast<int64_t>(size))
            .Add("data", HexWithoutCommunity(data, size, size, false));
        std::printf("%s\n", o.Text().c_str());
    } else {
        std::printf("%s  %s:%u  %zu bytes  %s\n", time.c_str(), from.address.c_str(),
                    static_cast<unsigned>(from.port), size,
                    HexWithoutCommunity(data, size, kShownBytes, true).c_str());
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

bool ParseGroup(const std::string& text, std::string* error) {
    CheckedAddress address;
    if (!CheckAddress(text, &address, error)) return false;
    const uint32_t group = NVX_ntohl(address.ipv4_net);
    if (address.kind != AddressKind::kIpv4 || (group >> 28) != 0xE) {
        *error = "'" + Printable(text) +
                 "' is not an IPv4 multicast group (224.0.0.0 to "
                 "239.255.255.255)";
        return false;
    }
    return true;
}

bool ReadNames(const std::string& path, OidNames* names, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read the OID names file '" + Printable(path) + "'";
        return false;
    }
    if (names->Read(in, error)) return true;
    *error = Printable(path) + ": " + *error;
    return false;
}

int ParseTrapOptions(const Invocation& call, const ParsedArgs& parsed, ListenOptions* options) {
    options->snmp = parsed.Has("snmp");
    for (const char* name : {"mib-names", "community", "community-file", "no-ack"}) {
        if (!options->snmp && parsed.Has(name))
            return UsageError(call.command, std::string("--") + name + " needs --snmp");
    }
    TrapListenOptions& traps = options->traps;
    traps.count = options->count;
    traps.json = options->json;
    traps.ack = !parsed.Has("no-ack");
    std::string error;
    if (!ReadCommunityOption(call, parsed, kMaxCommunity, &traps.community, &traps.check_community,
                             &error))
        return UsageError(call.command, error);
    if (auto path = parsed.Last("mib-names")) {
        if (!ReadNames(*path, &traps.names, &error)) return BadArgument(call.command, error);
    }
    return kExitOk;
}

// The parsed words; kExitOk to go on, else the exit status.
int ParseListenOptions(const Invocation& call, const ParsedArgs& parsed, ListenOptions* options) {
    if (parsed.positionals.size() != 1)
        return UsageError(call.command,
                          parsed.positionals.empty() ? "which PORT?" : "give one PORT only");
    uint64_t value = 0;
    const std::string& port = parsed.positionals[0];
    if (!ParseNumber(port, 1, 65535, &value))
        return UsageError(call.command, "port '" + Printable(port) + "' is not 1 to 65535");
    if (value == kUnsharablePort)
        return UsageError(call.command,
                          "port 55536 cannot be shared: the port plus 10000 "
                          "would be 0");
    options->port = static_cast<uint16_t>(value);
    if (auto count = parsed.Last("count")) {
        if (!ParseNumber(*count, 1, UINT32_MAX, &options->count))
            return UsageError(call.command, "count '" + Printable(*count) +
                                                "' is not a number "
                                                "from 1 up");
    }
    options->group = parsed.Last("group").value_or("");
    options->json = parsed.Has("json");
    return ParseTrapOptions(call, parsed, options);
}

// Receives until Ctrl-C, the count, or a failure: the exit status.
int Receive(const std::string& command, const ListenOptions& options, SharedPortBinding* binding) {
    const NVX_SOCKET s = NVX_GetSocketSharedPort(binding);
    uint64_t received = 0;
    int status = kExitOk;
    while (!InterruptRequested() && (options.count == 0 || received < options.count)) {
        const int ready = WaitReadable(s, kWaitSliceMs);
        if (ready == 0) continue;
        ListenDatagram d;
        const int n = ReceiveReady(command, binding, ready, &d, &status);
        if (n < 0) break;
        // Whoever read the output has gone (nvx listen 162 | head -1): leave quietly.
        if (!PrintDatagram(options, SenderOf(d.from), d.data, static_cast<size_t>(n))) break;
        ++received;
    }
    return status;
}

// Why a bind failed with the address-in-use code: a program holds the port and does
// not share it; named where the system tells who it is.
std::string HeldWithoutSharing(const ListenOptions& options, int code) {
    if (code != NVX_EADDRINUSE) return "";
    uint32_t pid = 0;
    char name[64] = "";
    if (NVX_GetUdpPortHolder(options.port, &pid, name, sizeof name) != 0)
        return ": another program holds it and does not share it";
    const std::string who = name[0] ? Printable(name) + " (process " + std::to_string(pid) + ")"
                                    : "process " + std::to_string(pid);
    return ": " + who + " holds it and does not share it";
}

int Listen(const std::string& command, const ListenOptions& options) {
    std::string error;
    if (!options.group.empty() && !ParseGroup(options.group, &error))
        return BadArgument(command, error);
    int family, type, protocol, port;
    if (NVX_GetSocketInfoByMethod("udp", 0, &family, &type, &protocol, &port) != 0)
        return Failure(command, "the library has no UDP method");
    const NVX_SOCKET s = NVX_socket(family, type, protocol);
    if (s == NVX_INVALID_SOCKET)
        return Failure(command,
                       "cannot open a UDP socket (" + SocketError(NVX_getlasterror()) + ")");
    SharedPortBinding* binding = nullptr;
    CatchInterrupt();
    if (NVX_BindToSharedPort(s, options.port,
                             options.group.empty() ? nullptr : options.group.c_str(),
                             &binding) != 0) {
        const int code = NVX_getlasterror();
        NVX_closesocket(s);
        return Failure(command,
                       "cannot join the listeners of UDP port " + std::to_string(options.port) +
                           HeldWithoutSharing(options, code) + " (" + SocketError(code) + ")");
    }
    Note(command, "receiving what is sent to UDP port " + std::to_string(options.port) +
                      (options.group.empty() ? "" : " and group " + options.group) +
                      "; Ctrl-C stops");
    const int status = options.snmp ? ReceiveTraps(command, options.traps, binding)
                                    : Receive(command, options, binding);
    NVX_UnbindFromSharedPort(binding);
    NVX_closesocket(s);
    return status;
}

}  // namespace

int RunListen(const Invocation& call) {
    ParsedArgs parsed;
    if (const auto done = ParseCommandArgs(call, kOptions, kHelp, &parsed)) return *done;
    ListenOptions options;
    if (int status = ParseListenOptions(call, parsed, &options)) return status;
    LibrarySession session;
    if (!session.started()) return StartFailure(call.command, session);
    return Listen(call.command, options);
}

}  // namespace nvx::tool
