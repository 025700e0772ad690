// IPv6 addresses as text, read as RFC 4291 (section 2.2) writes them and written as
// RFC 5952 says, by the library itself so that every platform takes and gives the
// same texts; and IP literals of either family for the paths that reach IPv6.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/net_address.h"

namespace nvx {

// Longest text FormatNetAddress writes, terminator included: a full IPv6 address
// with an embedded IPv4 one (45), '%' and a zone of at most 16 characters.
inline constexpr size_t kNetAddressTextSize = 64;

// Reads the len characters at text as an IPv6 address: groups of one to four hex
// digits, at most one "::", the last 32 bits optionally as a dotted IPv4 address
// (four decimal parts of 0-255, no leading zeros), then optionally a zone: '%' and
// the name of an interface of this host or a decimal index 1-4294967295. False for
// anything else (nothing written then).
bool ParseInet6(const char* text, size_t len, uint8_t (&bytes)[16], uint32_t* scope_id);

// An IP literal of either family: a dotted IPv4 address of four decimal parts, or an
// IPv6 address, bare or in brackets ("[fe80::1%eth0]"). The port is 0. False for
// anything else, names included.
bool ParseIpLiteral(const char* text, NetAddress* out);

// True when the text holds a ':' (or starts with '['): it can only be meant as an
// IPv6 address, never a name or an IPv4 address.
bool LooksLikeIpv6(const char* text);

// Writes the address as RFC 5952 says (lower case, no leading zeros, the longest run
// of two or more zero groups as "::", the first on a tie; ::ffff:a.b.c.d for an
// IPv4-mapped address), then "%zone" when there is a scope: the interface's name, or
// its number where no interface has it. IPv4 as dotted decimal. Cut to size - 1 and
// terminated; nothing for size 0, "" for no family. The length of the whole text.
size_t FormatNetAddress(const NetAddress& a, char* buf, size_t size);

}  // namespace nvx
