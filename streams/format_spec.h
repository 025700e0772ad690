// One conversion specification: read from the format, held against the engine's
// limits and rebuilt into a specification of the engine's own for one argument.
#pragma once

#include <cstddef>
#include <cstdint>

#include "streams/format_args.h"

namespace nvx {

inline constexpr size_t kMaxFlags = 5;
inline constexpr size_t kMaxDigits = 6;
inline constexpr int32_t kMaxFieldValue = 999999;  // for widths and precisions from '*'

// The flags of a specification, as bits of FormatSpec::flags.
enum FormatFlag : uint8_t {
    kFlagLeft = 1,        // '-', or a negative '*' width
    kFlagZero = 2,        // '0'
    kFlagPlus = 4,        // '+'
    kFlagSpace = 8,       // ' '
    kFlagAlternate = 16,  // '#'
};

struct FormatSpec {
    char text[25];      // the rebuilt specification, always starting with '%'
    size_t length;      // of text, without its terminator
    uint8_t flags;      // FormatFlag bits: what text says, for the engine's own formatting
    int32_t width;      // magnitude; 0 when absent
    int32_t precision;  // -1 when absent
    char modifier;      // h, l, L or '\0'
    char conversion;
    size_t used;  // format characters from the percent sign to just past the conversion
};

enum class ShortForm {
    kApplies,   // a table conversion that needs no parsing: spec is filled
    kFullForm,  // anything else: parse the full form; no argument has been taken
    kRefused,   // the format ends right after the percent sign or a modifier
};

// The short form: '%', an optional modifier, a conversion character.
ShortForm ReadShortForm(const char* percent, FormatSpec* spec);
// The full form: flags, width, precision, modifier, conversion. Takes the '*' values
// from args. False when a part passes its limit.
bool ReadFullForm(const char* percent, ArgCursor* args, FormatSpec* spec);

}  // namespace nvx
