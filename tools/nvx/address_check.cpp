#include "address_check.h"

#include "../../addressing/placeholder.h"
#include "ip_literal.h"
#include "nvx.h"
#include "output.h"

namespace nvx::tool {
namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;  // what the dotted-text parser gives for no address

bool OnlyDigitsAndDots(const std::string& text) {
    return text.find_first_not_of("0123456789.") == std::string::npos;
}

// Letters, digits, '-', '_' and '.' are what host names are made of.
bool NameCharacters(const std::string& text) {
    for (const char c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '-' && c != '_' && c != '.') return false;
    }
    return true;
}

}  // namespace

bool CheckAddress(const std::string& text, CheckedAddress* address, std::string* why) {
    const auto shown = [&text] { return "'" + Printable(text) + "'"; };
    if (text.empty()) {
        *why = "an empty address";
        return false;
    }
    switch (NVX_GetTokenType(text.c_str())) {
        case NVX_TOKEN_IPX:
            *address = CheckedAddress{AddressKind::kIpx};
            return true;
        case NVX_TOKEN_IP: {
            const uint32_t net = NVX_inet_addr(text.c_str());
            if (net == kNone && text != "255.255.255.255") {
                *why = shown() + " is not an IPv4 address (each of the four numbers is 0 to 255)";
                return false;
            }
            *address = CheckedAddress{AddressKind::kIpv4, net, IsPlaceholderAddr(net)};
            return true;
        }
        default:
            break;
    }
    if (OnlyDigitsAndDots(text)) {
        *why = shown() + " is not an IPv4 address (four numbers with dots between)";
        return false;
    }
    if (text.find(':') != std::string::npos) {
        *why = shown() + " is not an IPX address (8 hex digits, '.' or ':', 12 hex digits)";
        return false;
    }
    if (!NameCharacters(text)) {
        *why = shown() + " is not an address or a host name";
        return false;
    }
    *address = CheckedAddress{AddressKind::kName};
    return true;
}

bool CheckTarget(const ListedAddress& target, CheckedAddress* address, std::string* why) {
    // ExpandIpv6 refused every IPv6 text it could not read, and wrote the others in
    // their RFC 5952 form: what looks like one here is one.
    if (LooksLikeIpv6(target.text) && !LooksLikeIpx(target.text)) {
        *address = CheckedAddress{AddressKind::kIpv6};
        return true;
    }
    if (CheckAddress(target.text, address, why)) return true;
    if (!target.origin.empty()) *why = target.origin + ": " + *why;
    return false;
}

std::string Ipv4Text(uint32_t address_net) {
    char text[16];
    return NVX_inet_ntoa(address_net, text, sizeof text) ? text : "?";
}

}  // namespace nvx::tool
