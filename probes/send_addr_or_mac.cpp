// Sending one datagram to an IPv4 or IPX address, or through a device's MAC address
// when the destination is a placeholder.
#include <cstring>

#include "addressing/placeholder.h"
#include "frame/library.h"
#include "frame/platform.h"
#include "frame/portability.h"
#include "frame/sockaddr16.h"
#include "frame/socket_numbers.h"
#include "nvx.h"
#include "probes/arp_route.h"
#include "probes/mac_text.h"

namespace nvx {
namespace {

constexpr int kSockAddrSize = static_cast<int>(sizeof(SockAddr16));
constexpr uint32_t kLimitedBroadcastNet = 0xFFFFFFFFu;
constexpr size_t kTargetTextSize = 24;

// The destination as the send sees it: never more than 16 bytes of the caller's
// address are read, and the length given to the send never reaches past the copy.
struct Destination {
    SockAddr16 addr;
    int len;
};

Destination CopyDestination(const struct sockaddr* to, int tolen) {
    Destination d{};
    d.len = tolen > kSockAddrSize ? kSockAddrSize : tolen;
    if (d.len > 0) std::memcpy(d.addr.bytes, to, static_cast<size_t>(d.len));
    return d;
}

// Only a whole IPv4 address can name a placeholder; a shorter one fails in the send.
bool IsPlaceholderDestination(const Destination& d) {
    return d.len == kSockAddrSize && d.addr.family() == kFamilyIpv4 &&
           IsPlaceholderAddr(d.addr.addr_net());
}

void SwitchBroadcastOn(NVX_SOCKET s) {
    const int on = 1;
    NVX_setsockopt(s, os::Consts().sol_socket, os::Consts().so_broadcast, &on,
                   static_cast<int>(sizeof on));
}

// Removing the broadcast entries must not hide why a failed send failed.
void RemoveKeepingError(const char* target_text, int sent) {
    const int error = os::LastError();
    RemoveArpRoute(target_text);
    if (sent < 0) os::SetLastError(error);
}

int SendThroughMac(NVX_SOCKET s, const void* data, int len, int flags, Destination& d,
                   const uint8_t* mac) {
    if (!mac || IsAllZero(mac, kMacBytes)) return -1;
    const bool broadcast = d.addr.addr_net() == 0;
    if (broadcast) {
        d.addr.set_addr_net(kLimitedBroadcastNet);
        SwitchBroadcastOn(s);
    }
    char target_text[kTargetTextSize];
    if (!NVX_inet_ntoa(d.addr.addr_net(), target_text, static_cast<int>(sizeof target_text))) {
        return -1;
    }
    Lock* lock = LibraryLock();
    if (!lock) return -1;
    LockGuard hold(lock);
    if (!SetupArpRoute(target_text, mac)) return -1;
    const int sent = _NVX_sendto(s, data, len, flags, d.addr.sa(), d.len);
    if (broadcast) RemoveKeepingError(target_text, sent);
    return sent;
}

}  // namespace
}  // namespace nvx

extern "C" NVX_API int NVX_sendto_addrORmac(NVX_SOCKET s, const void* data, int len, int flags,
                                            const struct sockaddr* to, int tolen,
                                            const uint8_t* mac) {
    if (!nvx::IsStarted()) return -1;
    if (!to) return _NVX_sendto(s, data, len, flags, to, tolen);
    nvx::Destination d = nvx::CopyDestination(to, tolen);
    if (nvx::IsPlaceholderDestination(d)) {
        return nvx::SendThroughMac(s, data, len, flags, d, mac);
    }
    return _NVX_sendto(s, data, len, flags, d.addr.sa(), d.len);
}
