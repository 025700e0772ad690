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
int LocalAddressText(char* out, size_t size) {
    char name[kHostNameSize] = {};
    if (NVX_gethostname(name, static_cast<int>(sizeof name)) != 0 || name[0] == '\0') {
        return -1;
    }
    const struct hostent* host = _NVX_gethostbyname(name, os::ThreadHostRecord(), nullptr);
    if (!host) return -1;
    const os::HostView view = os::ViewHost(host);
    if (view.addrtype != kFamilyIpv4 || view.length != kIpv4Length || !view.addr_list ||
        !view.addr_list[0]) {
        return -1;
    }
    uint32_t addr_net;
    std::memcpy(&addr_net, view.addr_list[0], sizeof addr_net);
    if (!NVX_inet_ntoa(addr_net, out, static_cast<int>(size))) return -1;
    return out[0] == '\0' ? -1 : 0;
}

// With the switch off nothing is started and the command counts as failed.
int RunIfAllowed(const char* command_line) {
    return ArpRouteExecutionEnabled() ? os::RunCommand(command_line) : -1;
}

// Runs the command line made of pieces, one after another.
int RunCommandOf(std::initializer_list<const char*> pieces) {
    char line[kCommandSize] = "";
    for (const char* piece : pieces) BoundedAppend(line, piece, sizeof line);
    return RunIfAllowed(line);
}

int RunPinCommand(const char* target_text, const uint8_t* mac) {
    char mac_text[kMacTextSize];
    MacToText(mac_text, mac);
    return RunCommandOf({"arp -s ", target_text, " ", mac_text});
}

int RunRouteCommand(const char* target_text, const char* local_text) {
    return RunCommandOf({"route add ", target_text, " ", local_text});
}

void RunRemoval(const char* first_piece, const char* target_text) {
    RunCommandOf({first_piece, target_text});
}

}  // namespace

int SetupArpRoute(const char* target_text, const uint8_t* mac) {
    const bool broadcast = std::strcmp(target_text, kBroadcastText) == 0;
    if (!broadcast) {
        if (IsLastTarget(target_text, mac)) return 0;
        RememberTarget(target_text, mac);
    }
    char local_text[kLocalTextSize];
    if (LocalAddressText(local_text, sizeof local_text) != 0) return -1;
    if (RunPinCommand(target_text, mac) != 0) return -1;
    if (RunRouteCommand(target_text, local_text) == 0) return 0;
    // A broadcast pin left without its route would outlive this send and bend every
    // broadcast of the host to the device: take it down again.
    if (broadcast) RunRemoval("arp -d ", target_text);
    return -1;
}

void RemoveArpRoute(const char* target_text) {
    RunRemoval("route delete ", target_text);
    RunRemoval("arp -d ", target_text);
}

}  // namespace nvx
