// Which address texts the tool accepts, decided before anything is sent: the kinds the
// library tells apart (its own classification, NVX_GetTokenType), and host names; for
// the targets of nvx probe and nvx serve, IPv6 literals too.
// Needs the library started (dotted addresses are read by its own parser, once).
#pragma once

#include <cstdint>
#include <string>

#include "address_list.h"

namespace nvx::tool {

enum class AddressKind { kIpv4, kIpx, kName, kIpv6 };

struct CheckedAddress {
    AddressKind kind = AddressKind::kName;
    uint32_t ipv4_net = 0;     // kIpv4: the address, network byte order
    bool placeholder = false;  // kIpv4: stands for a device reached by its MAC address
};

// The kind of text (and what the tool needs of an IPv4 address), or false with *why
// saying what is wrong with it.
bool CheckAddress(const std::string& text, CheckedAddress* address, std::string* why);

// A target of nvx probe or nvx serve, once ExpandIpv6 has read the list: an IPv6
// literal (kIpv6), else what CheckAddress takes. false with *why saying what is wrong,
// after the target's origin ("FILE:LINE: ") where it has one.
bool CheckTarget(const ListedAddress& target, CheckedAddress* address, std::string* why);

// Dotted text of an IPv4 address in network byte order.
std::string Ipv4Text(uint32_t address_net);

}  // namespace nvx::tool
