// One argument of a conversion: taken from the caller's arguments with the type the
// platform's C calling convention gives it, sized, and formatted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "streams/format_args.h"
#include "streams/format_conversions.h"
#include "streams/format_spec.h"

namespace nvx {

enum class ArgType { kInt, kLong, kUnsigned, kUnsignedLong, kPointer, kDouble, kLongDouble, kText };

struct FormatValue {
    ArgType type;
    union {
        int i;
        long l;
        unsigned u;
        unsigned long ul;
        const void* p;
        double d;
        long double ld;
        const char* s;
    };
};

// Takes the argument of a conversion that produces text (not n, not %).
FormatValue FetchValue(const Conversion& conversion, char modifier, ArgCursor* args);

// Bytes the text of a full-form conversion needs, terminator included; -1 when the
// conversion cannot be sized (n, %, a null text, or more than 2^31-1 bytes).
int64_t NeededSize(const Conversion& conversion, const FormatSpec& spec, const FormatValue& value);

// Formats the value by the rebuilt specification into buf, cut to size - 1
// characters: the length of the text.
size_t FormatInto(char* buf, size_t size, const FormatSpec& spec, const FormatValue& value);

}  // namespace nvx
