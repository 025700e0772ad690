// The address a list result was probed at, as NVX_ProbeResultEx gives it: its kind
// and its text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "probes/list_run.h"

namespace nvx {

// NVX_ADDRESS_IPV4, _IPV6, _IPX, or NVX_ADDRESS_NONE where no address was found.
int32_t AddressKindOf(const RoundResult& r);

// The address as text into out (size bytes, terminated): dotted IPv4, IPv6 as RFC
// 5952 writes it (with its %zone), or an IPX address as NETWORK.NODE in hexadecimal
// (00000001.0000C0A80001); "" for none.
void AddressTextOf(const RoundResult& r, char* out, size_t size);

}  // namespace nvx
