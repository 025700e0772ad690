// Address texts from outside: token classification and the filling of IPv4 and IPX
// socket addresses, host names answered by a name service that never leaves the
// process. Checks what a caller relies on beyond "no crash": an IPX fill reads back
// as the text's digits, a dotted text never reaches the name service, a name's
// address is the one the service gave, and a second fill is answered the same way
// from the cache without a second question.
#include <cstdint>
#include <cstring>

#include "addressing/fill_addr.h"
#include "frame/sockaddr16.h"
#include "nvx.h"
#include "support/check.h"
#include "support/fake_names.h"
#include "support/fuzz_input.h"

namespace {

using nvx::SockAddr16;
using nvx::fuzz::FakeNames;
using nvx::fuzz::FuzzInput;

constexpr int kInet = 2;
constexpr int kIpx = 6;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool SameNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return *a == *b;
}

// What the token promises about the text.
void CheckToken(const char* text) {
    const size_t len = std::strlen(text);
    size_t dots = 0;
    for (const char* p = text; *p; ++p) dots += *p == '.';
    switch (NVX_GetTokenType(text)) {
        case NVX_TOKEN_MAC:
            NVX_FUZZ_CHECK(len == 12);
            break;
        case NVX_TOKEN_IPX:
            NVX_FUZZ_CHECK(len == 21 && (text[8] == '.' || text[8] == ':'));
            break;
        case NVX_TOKEN_IP:
            NVX_FUZZ_CHECK(dots == 3);
            break;
        case NVX_TOKEN_NAME:
            NVX_FUZZ_CHECK(IsLetter(text[0]));
            break;
        case NVX_TOKEN_NONE:
            break;
        default:
            nvx::fuzz::CheckFailed("a token type outside the five", __FILE__, __LINE__);
    }
}

// A filled IPX address holds the text's 8 + 12 digits, byte for byte.
void CheckIpx(const char* text, uint16_t port) {
    SockAddr16 sa;
    std::memset(sa.bytes, 0xA5, sizeof sa.bytes);
    const int result = NVX_FillAddr(text, kIpx, port, sa.sa());
    NVX_FUZZ_CHECK(sa.family() == kIpx);
    // Digits where the network and node belong make an address, and nothing else does;
    // the separator is not looked at.
    bool digits = std::strlen(text) >= 21;
    for (int i = 0; digits && i < 21; ++i) digits = i == 8 || HexValue(text[i]) >= 0;
    NVX_FUZZ_CHECK(result == (digits ? 0 : -1));
    if (result != 0) return;
    const uint8_t* network = sa.ipx_network();
    const uint8_t* node = sa.ipx_node();
    for (int i = 0; i < 4; ++i) {
        NVX_FUZZ_CHECK(HexValue(text[2 * i]) == network[i] >> 4);
        NVX_FUZZ_CHECK(HexValue(text[2 * i + 1]) == (network[i] & 15));
    }
    for (int i = 0; i < 6; ++i) {
        NVX_FUZZ_CHECK(HexValue(text[9 + 2 * i]) == node[i] >> 4);
        NVX_FUZZ_CHECK(HexValue(text[10 + 2 * i]) == (node[i] & 15));
    }
    NVX_FUZZ_CHECK(sa.ipx_socket_net() == NVX_htons(port));
    NVX_FUZZ_CHECK(sa.bytes[14] == 0 && sa.bytes[15] == 0);
}

struct Ipv4Fill {
    int result;
    SockAddr16 sa;
};

Ipv4Fill FillIpv4(const char* text, uint16_t port) {
    Ipv4Fill f;
    std::memset(f.sa.bytes, 0xA5, sizeof f.sa.bytes);
    f.result = NVX_FillAddr(text, kInet, port, f.sa.sa());
    NVX_FUZZ_CHECK(f.result == 0 || f.result == -1);
    NVX_FUZZ_CHECK(f.sa.family() == kInet);
    for (int i = 8; i < 16; ++i) NVX_FUZZ_CHECK(f.sa.bytes[i] == 0);
    if (f.result == 0) NVX_FUZZ_CHECK(f.sa.port_net() == NVX_htons(port));
    return f;
}

void CheckIpv4(const char* text, uint16_t port) {
    const int asked_before = FakeNames::Questions();
    const Ipv4Fill first = FillIpv4(text, port);
    const int asked = FakeNames::Questions() - asked_before;
    const bool dotted = NVX_GetTokenType(text) == NVX_TOKEN_IP;
    if (dotted || SameNoCase(text, "localhost")) {
        // Dotted texts and the loopback name are never sent to the name service.
        NVX_FUZZ_CHECK(asked == 0);
        if (!dotted)
            NVX_FUZZ_CHECK(first.result == 0 && first.sa.addr_net() == NVX_htonl(0x7F000001u));
        return;
    }
    if (first.result == 0 && asked > 0 &&
        FakeNames::AnswerFor(text) == nvx::fuzz::NameAnswer::kAddress) {
        NVX_FUZZ_CHECK(first.sa.addr_net() == FakeNames::AddressFor(text));
    }
    // The same question again comes from the cache: the same answer, nothing asked.
    const int asked_again = FakeNames::Questions();
    const Ipv4Fill second = FillIpv4(text, port);
    if (text[0] != '\0') NVX_FUZZ_CHECK(FakeNames::Questions() == asked_again);
    NVX_FUZZ_CHECK(second.result == first.result);
    if (first.result == 0) NVX_FUZZ_CHECK(second.sa.addr_net() == first.sa.addr_net());
}

// The hex converter on its own, with a destination of exactly the bytes it may write.
void CheckHexToBytes(FuzzInput& in) {
    const int32_t digits = static_cast<int32_t>(in.Below(24));
    const auto src = nvx::fuzz::ExactText(in.Counted(30));
    if (std::strlen(src.get()) < static_cast<size_t>(digits)) return;
    auto dst = std::make_unique<uint8_t[]>(static_cast<size_t>(digits / 2) + 1);
    uint8_t* result = nvx::HexToBytes(dst.get(), src.get(), digits);
    NVX_FUZZ_CHECK(result == nullptr || result == dst.get());
    if (result && digits % 2 == 0) {
        for (int32_t i = 0; i < digits; ++i) NVX_FUZZ_CHECK(HexValue(src[i]) >= 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    FakeNames::Install();
    return NVX_startup();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    FakeNames::NextRun();
    const uint8_t mode = in.Byte();
    const uint16_t port = in.U16();
    if (mode == 0xFF) {
        CheckHexToBytes(in);
        return 0;
    }
    const auto text = nvx::fuzz::ExactText(in.Rest());
    CheckToken(text.get());
    if (mode & 1) CheckIpx(text.get(), port);
    if (mode & 2) CheckIpv4(text.get(), port);
    // Families other than 2 and 6 fill nothing but the family.
    if (mode & 4) {
        SockAddr16 sa;
        std::memset(sa.bytes, 0xA5, sizeof sa.bytes);
        const int family = 7 + (mode >> 3);
        NVX_FUZZ_CHECK(NVX_FillAddr(text.get(), family, port, sa.sa()) == 0);
        NVX_FUZZ_CHECK(sa.family() == family);
        for (int i = 2; i < 16; ++i) NVX_FUZZ_CHECK(sa.bytes[i] == 0);
    }
    return 0;
}
