#include "address_range.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "output.h"

namespace nvx::tool {
namespace {

// Four decimal parts of 0 to 255, nothing else.
bool ParseDotted(const std::string& text, uint32_t* out) {
    uint32_t value = 0;
    size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && (i >= text.size() || text[i++] != '.')) return false;
        size_t digits = 0;
        uint32_t octet = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && digits < 4) {
            octet = octet * 10 + static_cast<uint32_t>(text[i++] - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || octet > 255) return false;
        value = value << 8 | octet;
    }
    if (i != text.size()) return false;
    *out = value;
    return true;
}

bool LooksDotted(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c != '.' && !std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string Dotted(uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string(a >> 16 & 0xFF) + "." +
           std::to_string(a >> 8 & 0xFF) + "." + std::to_string(a & 0xFF);
}

RangeOutcome Append(uint32_t first, uint32_t last, const std::string& text,
                    std::vector<std::string>* out, std::string* error) {
    const uint64_t count = uint64_t{last} - first + 1;
    if (count > kMaxRangeAddresses) {
        *error = "the range '" + Printable(text) + "' holds " + std::to_string(count) +
                 " addresses; one range may hold at most " + std::to_string(kMaxRangeAddresses) +
                 " (a /16)";
        return RangeOutcome::kRefused;
    }
    for (uint64_t a = first; a <= last; ++a) out->push_back(Dotted(static_cast<uint32_t>(a)));
    return RangeOutcome::kExpanded;
}

RangeOutcome ExpandNetwork(const std::string& text, size_t slash, std::vector<std::string>* out,
                           std::string* error) {
    uint32_t addr;
    const std::string bits_text = text.substr(slash + 1);
    uint64_t bits = 33;
    if (!bits_text.empty() && bits_text.size() <= 2 &&
        std::isdigit(static_cast<unsigned char>(bits_text[0])) &&
        std::isdigit(static_cast<unsigned char>(bits_text.back())))
        bits = std::stoul(bits_text);
    if (!ParseDotted(text.substr(0, slash), &addr) || bits > 32) {
        *error = "'" + Printable(text) + "' is not a network (ADDRESS/BITS, BITS from 0 to 32)";
        return RangeOutcome::kRefused;
    }
    const uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
    uint32_t first = addr & mask;
    uint32_t last = first | ~mask;
    if (bits < 31) {  // neither the network's own address nor its broadcast address
        ++first;
        --last;
    }
    return Append(first, last, text, out, error);
}

}  // namespace

RangeOutcome ExpandRange(const std::string& text, std::vector<std::string>* out,
                         std::string* error) {
    const size_t slash = text.find('/');
    if (slash != std::string::npos && LooksDotted(text.substr(0, slash)))
        return ExpandNetwork(text, slash, out, error);
    const size_t dash = text.find('-');
    if (dash == std::string::npos) return RangeOutcome::kNotARange;
    const std::string from = text.substr(0, dash), to = text.substr(dash + 1);
    // Host names may hold a '-': only two dotted texts make a pair.
    if (!LooksDotted(from) || !LooksDotted(to)) return RangeOutcome::kNotARange;
    uint32_t first, last;
    if (!ParseDotted(from, &first) || !ParseDotted(to, &last)) {
        *error = "'" + Printable(text) + "' is not a range of two IPv4 addresses (FIRST-LAST)";
        return RangeOutcome::kRefused;
    }
    if (last < first) {
        *error = "the range '" + Printable(text) + "' ends before it begins";
        return RangeOutcome::kRefused;
    }
    return Append(first, last, text, out, error);
}

bool ExpandEach(std::vector<ListedAddress>* list, RangeExpander expand, std::string* error) {
    std::vector<ListedAddress> expanded;
    expanded.reserve(list->size());
    std::vector<std::string> addresses;
    for (ListedAddress& a : *list) {
        addresses.clear();
        const RangeOutcome outcome = expand(a.text, &addresses, error);
        if (outcome == RangeOutcome::kRefused) {
            if (!a.origin.empty()) *error = a.origin + ": " + *error;
            return false;
        }
        if (outcome == RangeOutcome::kNotARange) {
            expanded.push_back(std::move(a));
            continue;
        }
        for (std::string& text : addresses)
            expanded.push_back({std::move(text), a.origin, a.labels});
    }
    *list = std::move(expanded);
    return true;
}

bool ExpandRanges(std::vector<ListedAddress>* list, std::string* error) {
    // Most lists name single addresses: those are left as they are, not copied.
    const auto range = [](const ListedAddress& a) {
        return std::any_of(a.text.begin(), a.text.end(),
                           [](char c) { return c == '/' || c == '-'; });
    };
    if (std::none_of(list->begin(), list->end(), range)) return true;
    return ExpandEach(list, ExpandRange, error);
}

}  // namespace nvx::tool
