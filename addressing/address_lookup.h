// The look-up of a name's addresses in both families behind the DNSLookup switch, the
// placeholder refusals and the name-service back-off, as NVX_gethostbyname asks.
#pragma once

#include "frame/platform.h"

namespace nvx {

// 0 with the answer in *out, or -1 (refused, or the service's failure booked in the
// back-off).
int AskNameAddresses(const char* name, os::NameAddresses* out);

}  // namespace nvx
