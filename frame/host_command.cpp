/*
 * Turns a command line of one of four fixed forms into a kind and binary addresses, changing
 * nothing on the host. ParseHostCommand matches the prefix and leaves the remainder to ParseRest,
 * which takes the parts from left to right with the Take helpers. These share a cursor that moves
 * past a part once it has been accepted, and the first mismatch ends the parse.
 */
#include "frame/host_command.h"

#include <cstring>

#include "frame/text.h"

namespace nvx {
namespace {

// Takes a literal word; advances *p past it.
bool TakeWord(const char** p, const char* word) {
    const size_t n = std::strlen(word);
    if (std::strncmp(*p, word, n) != 0) return false;
    *p += n;
    return true;
}

// One decimal part of a dotted address: 0-255, no sign, no leading zero.
bool TakeOctet(const char** p, uint8_t* out) {
    const char* s = *p;
    if (!IsDecimalDigit(s[0])) return false;
    // "0" passes, "01" does not: each value has just one accepted spelling.
    if (s[0] == '0' && IsDecimalDigit(s[1])) return false;
    int value = 0;
    int digits = 0;
    // A fourth digit is still read, so that "1234" fails the length test below instead of passing
    // as 123; stopping there keeps value at 9999 or less.
    while (IsDecimalDigit(s[digits]) && digits < 4) {
        value = value * 10 + (s[digits] - '0');
        ++digits;
    }
    if (digits > 3 || value > 255) return false;
    *out = static_cast<uint8_t>(value);
    *p = s + digits;
    return true;
}

bool TakeAddress(const char** p, uint8_t* out) {
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && !TakeWord(p, ".")) return false;
        if (!TakeOctet(p, &out[i])) return false;
    }
    return true;
}

bool TakeMac(const char** p, uint8_t* out) {
    const char* s = *p;
    for (int i = 0; i < 6; ++i) {
        if (i > 0 && *s++ != '-') return false;
        const int high = HexDigitValue(s[0]);
        if (high < 0) return false;
        // Read only after the first digit proved valid, so a text that ends early is not read past
        // its terminator.
        const int low = HexDigitValue(s[1]);
        if (low < 0) return false;
        out[i] = static_cast<uint8_t>(high * 16 + low);
        s += 2;
    }
    *p = s;
    return true;
}

bool ParseRest(HostCommandKind kind, const char* p, HostCommand* cmd) {
    if (!TakeAddress(&p, cmd->target)) return false;
    if (kind == HostCommandKind::kPinNeighbour) {
        if (!TakeWord(&p, " ") || !TakeMac(&p, cmd->mac)) return false;
    } else if (kind == HostCommandKind::kAddHostRoute) {
        if (!TakeWord(&p, " ") || !TakeAddress(&p, cmd->local)) return false;
    }
    // Anything left over, even one trailing blank, refuses the whole line.
    return *p == '\0';
}

}  // namespace

bool ParseHostCommand(const char* line, HostCommand* out) {
    if (!line) return false;
    struct Form {
        const char* prefix;
        HostCommandKind kind;
    };
    static const Form kForms[] = {
        {"arp -s ", HostCommandKind::kPinNeighbour},
        {"route add ", HostCommandKind::kAddHostRoute},
        {"route delete ", HostCommandKind::kDeleteHostRoute},
        {"arp -d ", HostCommandKind::kDeleteNeighbour},
    };
    for (const Form& form : kForms) {
        const char* p = line;
        if (!TakeWord(&p, form.prefix)) continue;
        // Parsing fills a zeroed local, so *out is untouched on failure and the fields that a kind
        // does not use are 0.
        HostCommand cmd{};
        cmd.kind = form.kind;
        if (!ParseRest(form.kind, p, &cmd)) return false;
        *out = cmd;
        return true;
    }
    return false;
}

}  // namespace nvx
