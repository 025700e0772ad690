// The send behind NVX_sendto_addrORmac, for the library's own probes, which have
// passed the start-up guard and hold their destination as a whole socket address.
#pragma once

#include <cstdint>

#include "frame/sockaddr16.h"
#include "nvx.h"

namespace nvx {

// Sends one datagram to an IPv4 or IPX address, or through the 6-byte mac when the
// destination is a placeholder IPv4 address (which fails without a mac). The bytes
// sent, or -1 with the platform's last error, as a sendto.
int SendAddrOrMac(NVX_SOCKET s, const void* data, int len, int flags, const SockAddr16& to,
                  const uint8_t* mac);

}  // namespace nvx
