// IPv6 (and IPv4) addresses as the tool reads and prints them, through the library's
// own reading (RFC 4291 texts with zones, brackets) and printing (RFC 5952). Needs the
// library started.
#pragma once

#include <string>
#include <vector>

#include "address_list.h"
#include "nvx.h"

namespace nvx::tool {

// True for a text only an IPv6 address can be meant as (it holds ':' or starts with
// '['), so that it is never taken for a name; IPX texts hold ':' too and are told
// apart first by the caller.
bool LooksLikeIpv6(const std::string& text);

// True for a text that begins as an IPX address does (eight hex digits, then ':' or
// '.'), which is no IPv6 address even where it fails as IPX.
bool LooksLikeIpx(const std::string& text);

// The IPv6 literal in *out; false for a text that is no IPv6 address.
bool ReadIpv6(const std::string& text, NVX_SockAddrStorage* out);

// The address's text: IPv6 as RFC 5952 writes it (with its %zone), IPv4 dotted.
std::string AddressText(const NVX_SockAddrStorage& addr);

// True when the record holds an IPv6 address.
bool IsIpv6(const NVX_SockAddrStorage& addr);

// The dotted IPv4 address an IPv4-mapped IPv6 address (::ffff:a.b.c.d) stands for;
// "" for any other address.
std::string MappedIpv4Text(const NVX_SockAddrStorage& addr);

// Replaces every IPv6 literal of the list by its RFC 5952 text, and every IPv6 range by
// its addresses, in order, each keeping its origin and labels: a network of /112 or
// longer ("2001:db8::/112", every address of it) or a pair "FIRST-LAST" (first and
// last included), at most 65,536 addresses each. false with *error naming a text that
// cannot be used (a bad address, a shorter network, a pair too long or backwards).
bool ExpandIpv6(std::vector<ListedAddress>* list, std::string* error);

}  // namespace nvx::tool
