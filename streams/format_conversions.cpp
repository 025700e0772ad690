#include "streams/format_conversions.h"

#include <cstring>
#include <iterator>

namespace nvx {
namespace {

using K = ConversionKind;

// f always takes the full form: its size depends on the value. n and % take only the
// short form: they produce no formatted text to size.
constexpr Conversion kConversions[] = {
    {'d', K::kSigned, "hl", true, true},   {'i', K::kSigned, "hl", true, true},
    {'o', K::kUnsigned, "hl", true, true}, {'u', K::kUnsigned, "hl", true, true},
    {'x', K::kUnsigned, "hl", true, true}, {'X', K::kUnsigned, "hl", true, true},
    {'c', K::kChar, "", true, true},       {'p', K::kPointer, "", true, true},
    {'e', K::kFloat, "L", true, true},     {'E', K::kFloat, "L", true, true},
    {'g', K::kFloat, "L", true, true},     {'G', K::kFloat, "L", true, true},
    {'f', K::kFixed, "L", false, true},    {'s', K::kText, "", true, true},
    {'n', K::kCount, "hl", true, false},   {'%', K::kPercent, "", true, false},
};

// Index + 1 of each character's entry, 0 for none: one look-up per conversion.
struct Index {
    unsigned char of[128] = {};
    constexpr Index() {
        for (unsigned i = 0; i < std::size(kConversions); ++i) {
            of[static_cast<unsigned char>(kConversions[i].letter)] =
                static_cast<unsigned char>(i + 1);
        }
    }
};
constexpr Index kIndex;

}  // namespace

const Conversion* FindConversion(char letter) {
    auto c = static_cast<unsigned char>(letter);
    if (c >= 128 || kIndex.of[c] == 0) return nullptr;
    return &kConversions[kIndex.of[c] - 1];
}

bool AcceptsModifier(const Conversion& conversion, char modifier) {
    return modifier == '\0' || std::strchr(conversion.modifiers, modifier) != nullptr;
}

}  // namespace nvx
