// Numbers formatted by the engine itself, with the text the C formatted-print rules
// give: the integer conversions (d i o u x X), and the fixed notation (f) of a
// double whose digits can be worked out exactly in integers. A line of numbers then
// costs no trip through the platform's formatter for each one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "streams/format_spec.h"

namespace nvx {

// One integer argument as the conversion sees it: narrowed for h already.
struct IntegerValue {
    bool negative;
    uint64_t magnitude;
};

// Formats the value by its conversion, flags, width and precision, written
// into buf, cut to size - 1 characters and terminated, and sets *length to the
// length of the text; size must be at least 1. False, with buf untouched, for a '#'
// flag and for '+' or ' ' on an unsigned conversion, where formatters differ: the
// platform's formatter has to make that text.
bool FormatInteger(char* buf, size_t size, const FormatSpec& spec, IntegerValue value,
                   size_t* length);

// The same for f of a double, when its text follows from integer arithmetic alone:
// a magnitude below 2^53, at most 17 decimals, and a rounding that is no exact tie
// (where the platform's rounding mode would decide). False, with buf untouched,
// for every other value: the platform's formatter has to make that text.
bool FormatFixed(char* buf, size_t size, const FormatSpec& spec, double value, size_t* length);

}  // namespace nvx
