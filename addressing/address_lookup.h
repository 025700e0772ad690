// The look-ups of a name's addresses in both families, and of an address's name,
// behind the DNSLookup switch, the placeholder refusals and the name-service back-off,
// as NVX_gethostbyname and NVX_gethostbyaddr ask.
#pragma once

#include "frame/platform.h"

namespace nvx {

// 0 with the answer in *out, or -1 (refused, or the service's failure booked in the
// back-off).
int AskNameAddresses(const char* name, os::NameAddresses* out);
// 0 with the IPv6 address's name in name (cut to size - 1), or -1 as above.
int AskAddressName(const NetAddress& a, char* name, size_t size);

}  // namespace nvx
