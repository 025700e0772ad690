#include "probes/arp_route.h"

#include <cstring>
#include <initializer_list>

#include "frame/bounded_append.h"
#include "frame/library.h"
#include "frame/platform.h"
#include "frame/portability.h"
#include "frame/socket_numbers.h"
#include "nvx.h"
#include "probes/mac_text.h"
#include "sockets/inet_text.h"
#include "sockets/name_service.h"

namespace nvx {
namespace {

constexpr size_t kTargetTextSize = 16;
constexpr size_t kCommandSize = 1024;
constexpr size_t kHostNameSize = 64;
constexpr size_t kLocalTextSize = 16;
constexpr char kBroadcastText[] = "255.255.255.255";

// The target set up last and its MAC address; lives as long as the process and is
// touched only under the library lock.
struct LastMacTarget {
    char text[kTargetTextSize];
    uint8_t mac[kMacBytes];
};
LastMacTarget g_last_target{};

bool IsLastTarget(const char* target_text, const uint8_t* mac) {
    return std::strcmp(target_text, g_last_target.text) == 0 &&
           std::memcmp(mac, g_last_target.mac, kMacBytes) == 0;
}

void RememberTarget(const char* target_text, const uint8_t* mac) {
    BoundedCopy(g_last_target.text, target_text, sizeof g_last_target.text);
    std::memcpy(g_last_target.mac, mac, kMacBytes);
}

// The dotted text of the local host's first IPv4 address, looked up anew each time.
bool LocalAddressText(char* out, size_t size) {
    char name[kHostNameSize] = {};
    if (os::GetHostName(name, static_cast<int>(sizeof name)) != 0 || name[0] == '\0') {
        return false;
    }
    const struct hostent* host = HostByName(name, os::ThreadHostRecord());
    if (!host) return false;
    const os::HostView view = os::ViewHost(host);
    if (view.addrtype != kFamilyIpv4 || view.length != kIpv4Length || !view.addr_list ||
        !view.addr_list[0]) {
        return false;
    }
    uint32_t addr_net;
    std::memcpy(&addr_net, view.addr_list[0], sizeof addr_net);
    FormatInetAddr(addr_net, out, size);
    return out[0] != '\0';
}

// With the switch off nothing is started and the command counts as failed.
bool RunIfAllowed(const char* command_line) {
    return ArpRouteExecutionEnabled() && os::RunCommand(command_line) == 0;
}

// Runs the command line made of pieces, one after another.
bool RunCommandOf(std::initializer_list<const char*> pieces) {
    char line[kCommandSize] = "";
    for (const char* piece : pieces) BoundedAppend(line, piece, sizeof line);
    return RunIfAllowed(line);
}

bool RunPinCommand(const char* target_text, const uint8_t* mac) {
    char mac_text[kMacTextSize];
    MacToText(mac_text, mac);
    return RunCommandOf({"arp -s ", target_text, " ", mac_text});
}

bool RunRouteCommand(const char* target_text, const char* local_text) {
    return RunCommandOf({"route add ", target_text, " ", local_text});
}

void RunRemoval(const char* first_piece, const char* target_text) {
    RunCommandOf({first_piece, target_text});
}

}  // namespace

bool SetupArpRoute(const char* target_text, const uint8_t* mac) {
    const bool broadcast = std::strcmp(target_text, kBroadcastText) == 0;
    if (!broadcast) {
        if (IsLastTarget(target_text, mac)) return true;
        RememberTarget(target_text, mac);
    }
    char local_text[kLocalTextSize];
    if (!LocalAddressText(local_text, sizeof local_text)) return false;
    if (!RunPinCommand(target_text, mac)) return false;
    if (RunRouteCommand(target_text, local_text)) return true;
    // A broadcast pin left without its route would outlive this send and bend every
    // broadcast of the host to the device: take it down again.
    if (broadcast) RunRemoval("arp -d ", target_text);
    return false;
}

void RemoveArpRoute(const char* target_text) {
    RunRemoval("route delete ", target_text);
    RunRemoval("arp -d ", target_text);
}

}  // namespace nvx
