// Which address texts the tool accepts, decided before anything is sent: the kinds the
// library tells apart, and host names. Needs the library started (dotted addresses are
// checked by its own parser).
#pragma once

#include <cstdint>
#include <string>

namespace nvx::tool {

enum class AddressKind { kIpv4, kIpx, kName };

// The kind of text, or false with *why saying what is wrong with it.
bool CheckAddress(const std::string& text, AddressKind* kind, std::string* why);

// 0.0.0.0 and 192.0.0.192: texts that stand for a device reached by its MAC address.
bool IsPlaceholder(const std::string& text);

// Dotted text of an IPv4 address in network byte order.
std::string Ipv4Text(uint32_t address_net);

}  // namespace nvx::tool
