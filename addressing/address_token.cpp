// Classifies an address text in one pass: MAC, IPX, dotted IPv4, host name or none.
#include "addressing/address_token.h"

#include <cstddef>

#include "frame/text.h"
#include "nvx.h"

namespace nvx {
namespace {

struct TextCounts {
    size_t length = 0;
    size_t dots = 0;
    size_t separators = 0;  // dots and colons
    bool all_hex = true;    // every non-separator is a hex digit
    bool all_decimal = true;
};

TextCounts CountText(const char* text) {
    TextCounts c;
    for (const char* p = text; *p != '\0'; ++p, ++c.length) {
        if (*p == '.' || *p == ':') {
            ++c.separators;
            if (*p == '.') ++c.dots;
            continue;
        }
        if (!IsHexDigit(*p)) c.all_hex = false;
        if (!IsDecimalDigit(*p)) c.all_decimal = false;
    }
    return c;
}

constexpr size_t kMacLength = 12;
constexpr size_t kIpxLength = 21;
constexpr size_t kIpxSeparatorAt = 8;

}  // namespace

int ClassifyAddressText(const char* text) {
    if (text == nullptr) return NVX_TOKEN_NONE;
    const TextCounts c = CountText(text);
    // The order matters: a 12-digit hex text is a MAC address even when it reads like
    // a host name ("deadbeefcafe") or a number.
    if (c.length == kMacLength && c.separators == 0 && c.all_hex) return NVX_TOKEN_MAC;
    if (c.length == kIpxLength && c.separators == 1 && c.all_hex &&
        (text[kIpxSeparatorAt] == '.' || text[kIpxSeparatorAt] == ':')) {
        return NVX_TOKEN_IPX;
    }
    if (c.all_decimal && c.dots == 3 && c.separators == 3) return NVX_TOKEN_IP;
    if (IsAsciiLetter(text[0])) return NVX_TOKEN_NAME;
    return NVX_TOKEN_NONE;
}

}  // namespace nvx

extern "C" NVX_API int NVX_GetTokenType(const char* text) {
    return nvx::ClassifyAddressText(text);
}
