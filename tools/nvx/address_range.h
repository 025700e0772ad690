// Address ranges as fping users write them: a network "10.1.2.0/24" (any address of
// it; the network and broadcast addresses are left out below a /31) and a pair
// "10.1.2.1-10.1.2.50", first and last included.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "address_list.h"

namespace nvx::tool {

// More addresses than this in one range is refused: a /16 is the most one range holds.
constexpr uint64_t kMaxRangeAddresses = 65536;

enum class RangeOutcome { kNotARange, kExpanded, kRefused };

// kExpanded with the range's addresses appended to *out; kRefused with *error saying
// why (a bad bound, a last before the first, too many addresses); kNotARange for any
// other text, which is then an address or a name.
RangeOutcome ExpandRange(const std::string& text, std::vector<std::string>* out,
                         std::string* error);

// One entry's expansion, as ExpandRange.
using RangeExpander = RangeOutcome (*)(const std::string& text, std::vector<std::string>* out,
                                       std::string* error);

// Replaces every entry that expand expands by its addresses, in order, each keeping
// the entry's origin and labels. false with *error naming an entry it refused (and its
// origin, for one read from a file).
bool ExpandEach(std::vector<ListedAddress>* list, RangeExpander expand, std::string* error);

// Replaces every range in the list by its addresses, in order, each keeping the
// range's origin and labels. false with *error naming a range that cannot be used (and its
// origin, for a range read from a file).
bool ExpandRanges(std::vector<ListedAddress>* list, std::string* error);

}  // namespace nvx::tool
