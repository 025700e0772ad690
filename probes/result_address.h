// The address a list result was probed at, as NVX_ProbeResultEx gives it: its kind
// and its text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/sockaddr16.h"

namespace nvx {

// NVX_ADDRESS_IPV4, _IPX, or NVX_ADDRESS_NONE for a family-0 address.
int32_t AddressKindOf(const SockAddr16& addr);

// The address as text into out (size bytes, terminated): dotted IPv4, or an IPX
// address as NETWORK.NODE in hexadecimal (00000001.0000C0A80001); "" for none.
void AddressTextOf(const SockAddr16& addr, char* out, size_t size);

}  // namespace nvx
