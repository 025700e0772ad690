#include "ip_literal.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <utility>

#include "address_range.h"
#include "args.h"
#include "output.h"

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

std::string MappedIpv4Text(const NVX_SockAddrStorage& addr) {
    // The library writes every IPv4-mapped address, and no other, in this form.
    static const std::string kMapped = "::ffff:";
    const std::string text = AddressText(addr);
    if (text.compare(0, kMapped.size(), kMapped) != 0 || text.find('.') == std::string::npos)
        return "";
    return text.substr(kMapped.size(), text.find('%') - kMapped.size());
}

}  // namespace nvx::tool

namespace nvx::tool {
namespace {

// Where a platform's IPv6 socket address keeps its 16 address bytes (family, port and
// flow label come first on every platform nvx runs on); checked once against ::1.
constexpr size_t kAddressOffset = 8;
constexpr int kShortestNetwork = 112;

uint8_t* Bytes(NVX_SockAddrStorage* a) {
    return reinterpret_cast<uint8_t*>(a) + kAddressOffset;
}

bool AddressBytesWhereExpected() {
    NVX_SockAddrStorage one;
    if (!ReadIpv6("::1", &one)) return false;
    static const uint8_t kOne[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(Bytes(&one), kOne, sizeof kOne) == 0;
}

// The address as a 128-bit number in two halves, most significant first.
struct Number {
    uint64_t hi = 0, lo = 0;
};
Number NumberOf(const uint8_t* b) {
    Number n;
    for (int i = 0; i < 8; ++i) n.hi = n.hi << 8 | b[i];
    for (int i = 8; i < 16; ++i) n.lo = n.lo << 8 | b[i];
    return n;
}
void Store(const Number& n, uint8_t* b) {
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(n.hi >> (56 - 8 * i));
    for (int i = 0; i < 8; ++i) b[8 + i] = static_cast<uint8_t>(n.lo >> (56 - 8 * i));
}

// Appends count addresses from first on, each its RFC 5952 text.
void Append(NVX_SockAddrStorage first, uint64_t count, std::vector<std::string>* out) {
    Number n = NumberOf(Bytes(&first));
    for (uint64_t i = 0; i < count; ++i) {
        Store(n, Bytes(&first));
        out->push_back(AddressText(first));
        if (++n.lo == 0) ++n.hi;
    }
}

std::string TooMany(const std::string& text) {
    return "the range '" + Printable(text) + "' holds more than " +
           std::to_string(kMaxRangeAddresses) + " addresses; one range may hold at most " +
           std::to_string(kMaxRangeAddresses) + " (a /112)";
}

RangeOutcome Network(const std::string& text, size_t slash, std::vector<std::string>* out,
                     std::string* error) {
    NVX_SockAddrStorage base;
    const std::string bits_text = text.substr(slash + 1);
    uint64_t bits = 0;
    if (!ReadIpv6(text.substr(0, slash), &base) || !ParseNumber(bits_text, 0, 128, &bits)) {
        *error = "'" + Printable(text) + "' is not an IPv6 network (ADDRESS/BITS, BITS from " +
                 std::to_string(kShortestNetwork) + " to 128)";
        return RangeOutcome::kRefused;
    }
    if (bits < kShortestNetwork) {
        *error = TooMany(text);
        return RangeOutcome::kRefused;
    }
    const uint64_t count = uint64_t{1} << (128 - bits);
    Number n = NumberOf(Bytes(&base));
    n.lo &= ~(count - 1);
    Store(n, Bytes(&base));
    Append(base, count, out);
    return RangeOutcome::kExpanded;
}

RangeOutcome Pair(const std::string& text, size_t dash, std::vector<std::string>* out,
                  std::string* error) {
    NVX_SockAddrStorage first, last;
    if (!ReadIpv6(text.substr(0, dash), &first) || !ReadIpv6(text.substr(dash + 1), &last)) {
        *error = "'" + Printable(text) + "' is not a range of two IPv6 addresses (FIRST-LAST)";
        return RangeOutcome::kRefused;
    }
    const Number a = NumberOf(Bytes(&first)), b = NumberOf(Bytes(&last));
    if (b.hi < a.hi || (b.hi == a.hi && b.lo < a.lo)) {
        *error = "the range '" + Printable(text) + "' ends before it begins";
        return RangeOutcome::kRefused;
    }
    // The difference fits in the low half only when the high halves differ by at most
    // the low half's carry.
    const uint64_t diff = b.lo - a.lo;
    const uint64_t hi_diff = b.hi - a.hi - (b.lo < a.lo ? 1 : 0);
    if (hi_diff != 0 || diff >= kMaxRangeAddresses) {
        *error = TooMany(text);
        return RangeOutcome::kRefused;
    }
    Append(first, diff + 1, out);
    return RangeOutcome::kExpanded;
}

// An IPv6 range, a literal (written back in its RFC 5952 form) or neither.
RangeOutcome ExpandOne(const std::string& text, std::vector<std::string>* out, std::string* error) {
    if (!LooksLikeIpv6(text) || LooksLikeIpx(text)) return RangeOutcome::kNotARange;
    NVX_SockAddrStorage single;
    if (ReadIpv6(text, &single)) {
        out->push_back(AddressText(single));
        return RangeOutcome::kExpanded;
    }
    // Asked once, with the library started, when the first range comes.
    static const bool kRangesWork = AddressBytesWhereExpected();
    if (!kRangesWork) {
        *error = "this build cannot expand the IPv6 range '" + Printable(text) + "'";
        return RangeOutcome::kRefused;
    }
    const size_t slash = text.rfind('/');
    if (slash != std::string::npos) return Network(text, slash, out, error);
    // A zone may hold '-': the pair is split where both sides are addresses.
    for (size_t dash = text.find('-'); dash != std::string::npos; dash = text.find('-', dash + 1)) {
        NVX_SockAddrStorage left;
        if (ReadIpv6(text.substr(0, dash), &left)) return Pair(text, dash, out, error);
    }
    *error = "'" + Printable(text) + "' is not an IPv6 address";
    return RangeOutcome::kRefused;
}

bool IsIpv6Range(const ListedAddress& a) {
    return LooksLikeIpv6(a.text) && !LooksLikeIpx(a.text) &&
           a.text.find_first_of("/-") != std::string::npos;
}

}  // namespace

bool ExpandIpv6(std::vector<ListedAddress>* list, std::string* error) {
    if (std::any_of(list->begin(), list->end(), IsIpv6Range))
        return ExpandEach(list, ExpandOne, error);
    // Most lists name single addresses: those are rewritten in place, not copied.
    std::vector<std::string> one;
    for (ListedAddress& a : *list) {
        one.clear();
        const RangeOutcome outcome = ExpandOne(a.text, &one, error);
        if (outcome == RangeOutcome::kRefused) {
            if (!a.origin.empty()) *error = a.origin + ": " + *error;
            return false;
        }
        if (outcome == RangeOutcome::kExpanded) a.text = std::move(one[0]);
    }
    return true;
}

}  // namespace nvx::tool
