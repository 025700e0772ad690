// The raw host look-ups behind _NVX_gethostbyname and _NVX_gethostbyaddr, for the
// library's own callers, which have passed the start-up guard already.
#pragma once

#include "nvx.h"

namespace nvx {

// The platform's record for a name (not null), copied into *out (not null): out, or
// null with *out as it was when the look-up failed.
struct hostent* HostByName(const char* name, struct hostent* out);
// The same for an address of len bytes of the given family (addr not null).
struct hostent* HostByAddr(const void* addr, int len, int type, struct hostent* out);

}  // namespace nvx
