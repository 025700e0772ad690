// Turns an address text, a family and a port into a 16-byte socket address.
#include "addressing/fill_addr.h"

#include <cstring>

#include "addressing/host_cache.h"

#include "frame/library.h"
#include "frame/sockaddr16.h"
#include "frame/socket_numbers.h"
#include "frame/text.h"
#include "nvx.h"
#include "sockets/byte_order.h"
#include "sockets/inet_text.h"

namespace nvx {

uint8_t* HexToBytes(uint8_t* dst, const char* src, int32_t digits) {
    for (int32_t i = 0; digits - i >= 2; i += 2) {
        const int high = HexDigitValue(src[i]);
        if (high < 0) return nullptr;
        const int low = HexDigitValue(src[i + 1]);
        if (low < 0) return nullptr;
        dst[i / 2] = static_cast<uint8_t>(high << 4 | low);
    }
    return digits % 2 == 0 ? dst : nullptr;
}

namespace {

uint32_t Loopback() {
    return HostToNet32(0x7F000001u);
}

// The IPv4 address of a text: dotted, "localhost", or a host name from the host cache.
bool ResolveIpv4(const AddressText& address, uint32_t* addr_net) {
    const char* text = address.text;
    if (address.token == NVX_TOKEN_IP) {
        // Recognised before conversion: the conversion's answer for the broadcast
        // text is the same all-ones value that it gives for a bad text.
        if (std::strcmp(text, "255.255.255.255") == 0) {
            *addr_net = kInetNone;
        } else if (std::strcmp(text, "0.0.0.0") == 0) {
            *addr_net = 0;
        } else if (std::strcmp(text, "127.0.0.1") == 0) {
            *addr_net = Loopback();
        } else {
            *addr_net = ParseInetAddr(text);
            if (*addr_net == kInetNone) return false;
        }
        return true;
    }
    if (EqualsNoCase(text, "localhost")) {
        *addr_net = Loopback();
        return true;
    }
    // The start-up is asked again: a clean-up may have come since the caller's guard (a
    // list resolves its names on threads), and nothing may be cached as failed then.
    return IsStarted() && RetrieveHost(nullptr, text, nullptr, 0, addr_net);
}

bool FillIpv4(const AddressText& text, int port, SockAddr16* sa) {
    uint32_t addr_net = 0;
    if (!ResolveIpv4(text, &addr_net)) return false;
    sa->set_addr_net(addr_net);
    sa->set_port_net(HostToNet16(static_cast<uint16_t>(port)));
    return true;
}

// Network number from the first 8 digits, node from the 12 after the separator; the
// separator itself is not examined and anything after the 21st character is ignored.
bool FillIpx(const char* text, int port, SockAddr16* sa) {
    constexpr size_t kNetworkDigits = 8;
    constexpr size_t kNodeDigits = 12;
    constexpr size_t kTextLength = kNetworkDigits + 1 + kNodeDigits;
    if (BoundedLength(text, kTextLength) < kTextLength) return false;
    if (!HexToBytes(sa->ipx_network(), text, kNetworkDigits)) return false;
    if (!HexToBytes(sa->ipx_node(), text + kNetworkDigits + 1, kNodeDigits)) return false;
    sa->set_ipx_socket_net(HostToNet16(static_cast<uint16_t>(port)));
    return true;
}

}  // namespace

bool FillAddr(const AddressText& text, int family, int port, SockAddr16* out) {
    *out = SockAddr16{};
    out->set_family(static_cast<uint16_t>(family));
    if (family == kFamilyIpv4) return FillIpv4(text, port, out);
    if (family == kFamilyIpx) return FillIpx(text.text, port, out);
    return true;
}

}  // namespace nvx

extern "C" NVX_API int NVX_FillAddr(const char* text, int family, int port, struct sockaddr* addr) {
    if (!nvx::IsStarted() || text == nullptr || addr == nullptr) return -1;
    nvx::SockAddr16 sa;
    const bool filled = nvx::FillAddr(nvx::AddressText::Of(text), family, port, &sa);
    // The caller's address holds what was filled so far, also after a failure.
    std::memcpy(addr, sa.bytes, sizeof sa.bytes);
    return filled ? 0 : -1;
}
