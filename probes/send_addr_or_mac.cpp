// Sending one datagram to an IPv4 or IPX address, or through a device's MAC address
// when the destination is a placeholder.
#include "probes/send_addr_or_mac.h"

#include <cstring>

#include "addressing/placeholder.h"
#include "frame/library.h"
#include "frame/platform.h"
#include "frame/portability.h"
#include "frame/socket_numbers.h"
#include "probes/arp_route.h"
#include "probes/mac_text.h"
#include "sockets/inet_text.h"
#include "sockets/transfer.h"

namespace nvx {
namespace {

constexpr int kSockAddrSize = static_cast<int>(sizeof(SockAddr16));
constexpr uint32_t kLimitedBroadcastNet = 0xFFFFFFFFu;
constexpr size_t kTargetTextSize = 24;

// Only a whole IPv4 address can name a placeholder; a shorter one fails in the send.
bool IsPlaceholderDestination(const SockAddr16& to, int tolen) {
    return tolen == kSockAddrSize && to.family() == kFamilyIpv4 && IsPlaceholderAddr(to.addr_net());
}

void SwitchBroadcastOn(NVX_SOCKET s) {
    const int on = 1;
    os::SetSockOpt(s, os::Consts().sol_socket, os::Consts().so_broadcast, &on,
                   static_cast<int>(sizeof on));
}

// Removing the broadcast entries must not hide why a failed send failed.
void RemoveKeepingError(const char* target_text, int sent) {
    const int error = os::LastError();
    RemoveArpRoute(target_text);
    if (sent < 0) os::SetLastError(error);
}

// The placeholder 0.0.0.0 goes out as the limited broadcast, the socket switched to
// allow it; the device route is set up, and a broadcast one removed, under the lock.
int SendThroughMac(NVX_SOCKET s, const void* data, int len, int flags, SockAddr16 to,
                   const uint8_t* mac) {
    if (!mac || IsAllZero(mac, kMacBytes)) return -1;
    const bool broadcast = to.addr_net() == 0;
    if (broadcast) {
        to.set_addr_net(kLimitedBroadcastNet);
        SwitchBroadcastOn(s);
    }
    char target_text[kTargetTextSize];
    FormatInetAddr(to.addr_net(), target_text, sizeof target_text);
    Lock* lock = LibraryLock();
    if (!lock) return -1;
    LockGuard hold(lock);
    if (!SetupArpRoute(target_text, mac)) return -1;
    const int sent = SendDatagram(s, data, len, flags, to.sa(), kSockAddrSize);
    if (broadcast) RemoveKeepingError(target_text, sent);
    return sent;
}

// The destination as the send sees it: never more than 16 bytes of the caller's
// address are read, and the length given to the send never reaches past the copy.
int SendCopied(NVX_SOCKET s, const void* data, int len, int flags, const struct sockaddr* to,
               int tolen, const uint8_t* mac) {
    SockAddr16 copy{};
    const int copied = tolen > kSockAddrSize ? kSockAddrSize : tolen;
    if (copied > 0) std::memcpy(copy.bytes, to, static_cast<size_t>(copied));
    if (IsPlaceholderDestination(copy, copied)) {
        return SendThroughMac(s, data, len, flags, copy, mac);
    }
    return SendDatagram(s, data, len, flags, copy.sa(), copied);
}

}  // namespace

int SendAddrOrMac(NVX_SOCKET s, const void* data, int len, int flags, const SockAddr16& to,
                  const uint8_t* mac) {
    if (IsPlaceholderDestination(to, kSockAddrSize)) {
        return SendThroughMac(s, data, len, flags, to, mac);
    }
    return SendDatagram(s, data, len, flags, to.sa(), kSockAddrSize);
}

}  // namespace nvx

extern "C" NVX_API int NVX_sendto_addrORmac(NVX_SOCKET s, const void* data, int len, int flags,
                                            const struct sockaddr* to, int tolen,
                                            const uint8_t* mac) {
    if (!nvx::IsStarted()) return -1;
    if (!to) return nvx::SendDatagram(s, data, len, flags, to, tolen);
    return nvx::SendCopied(s, data, len, flags, to, tolen, mac);
}
