#include "ip_literal.h"

#include <cctype>

namespace nvx::tool {

bool LooksLikeIpv6(const std::string& text) {
    return (!text.empty() && text[0] == '[') || text.find(':') != std::string::npos;
}

bool LooksLikeIpx(const std::string& text) {
    constexpr size_t kNetworkDigits = 8;
    if (text.size() <= kNetworkDigits) return false;
    for (size_t i = 0; i < kNetworkDigits; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return text[kNetworkDigits] == ':' || text[kNetworkDigits] == '.';
}

bool ReadIpv6(const std::string& text, NVX_SockAddrStorage* out) {
    // A text with ':' is never asked of the name service: this only reads it.
    return LooksLikeIpv6(text) &&
           NVX_ResolveAddresses(text.c_str(), NVX_FAMILY_IPV6_ONLY, out, 1, nullptr, 0) == 1 &&
           IsIpv6(*out);
}

std::string AddressText(const NVX_SockAddrStorage& addr) {
    char text[64];
    if (NVX_FormatAddrStorage(&addr, text, sizeof text, nullptr) != 0) return "";
    return text;
}

bool IsIpv6(const NVX_SockAddrStorage& addr) {
    return AddressText(addr).find(':') != std::string::npos;
}

}  // namespace nvx::tool
