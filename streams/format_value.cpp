#include "streams/format_value.h"

#include <cmath>
#include <cstring>

#include "frame/platform.h"
#include "frame/portability.h"
#include "frame/text.h"
#include "streams/format_number.h"

namespace nvx {
namespace {

constexpr int64_t kIntegerEstimate = 46;
constexpr int64_t kDefaultPrecision = 6;
constexpr int64_t kMargin = 10;
constexpr int64_t kMaxNeeded = 0x7FFFFFFF;

ArgType TypeOf(const Conversion& conversion, char modifier) {
    switch (conversion.kind) {
        case ConversionKind::kSigned:
            return modifier == 'l' ? ArgType::kLong : ArgType::kInt;
        case ConversionKind::kUnsigned:
            return modifier == 'l' ? ArgType::kUnsignedLong : ArgType::kUnsigned;
        case ConversionKind::kPointer:
            return ArgType::kPointer;
        case ConversionKind::kFixed:
        case ConversionKind::kFloat:
            return modifier == 'L' && !os::LongDoubleArgIsDouble() ? ArgType::kLongDouble
                                                                   : ArgType::kDouble;
        case ConversionKind::kText:
            return ArgType::kText;
        default:
            return ArgType::kInt;  // c: an int
    }
}

int64_t TextEstimate(const FormatSpec& spec, const char* s) {
    if (!s) return -1;
    if (spec.precision < 0) return static_cast<int64_t>(std::strlen(s));
    return static_cast<int64_t>(BoundedLength(s, static_cast<size_t>(spec.precision)));
}

// Fixed notation prints every digit before the point: about e / 3.3 of them for a
// value of 2^e, so e / 3 leaves room. Infinities and NaN have no exponent to go by.
template <typename Float>
int64_t FixedEstimate(Float v, int64_t precision) {
    if (!std::isfinite(v)) return precision + 8;
    int e = 0;
    std::frexp(v, &e);
    return e > 0 ? precision + e / 3 + 3 : precision + 3;
}

int64_t Estimate(const Conversion& conversion, const FormatSpec& spec, const FormatValue& value) {
    int64_t precision = spec.precision < 0 ? kDefaultPrecision : spec.precision;
    switch (conversion.kind) {
        case ConversionKind::kSigned:
        case ConversionKind::kUnsigned:
        case ConversionKind::kChar:
        case ConversionKind::kPointer:
            return spec.precision > kIntegerEstimate ? spec.precision : kIntegerEstimate;
        case ConversionKind::kText:
            return TextEstimate(spec, value.s);
        case ConversionKind::kFixed:
            return value.type == ArgType::kLongDouble ? FixedEstimate(value.ld, precision)
                                                      : FixedEstimate(value.d, precision);
        case ConversionKind::kFloat:
            return precision + 8;  // room for a three-digit exponent
        default:
            return -1;
    }
}

bool IsIntegerConversion(char c) {
    return c == 'd' || c == 'i' || c == 'o' || c == 'u' || c == 'x' || c == 'X';
}

IntegerValue Signed(int64_t v) {
    // The magnitude of the most negative value, without overflowing its negation.
    return v < 0 ? IntegerValue{true, uint64_t{0} - static_cast<uint64_t>(v)}
                 : IntegerValue{false, static_cast<uint64_t>(v)};
}

// The argument of an integer conversion as the C rules see it: h narrows it to 16 bits.
IntegerValue IntegerOf(const FormatSpec& spec, const FormatValue& value) {
    const bool narrow = spec.modifier == 'h';
    switch (value.type) {
        case ArgType::kInt:
            return Signed(narrow ? static_cast<short>(value.i) : value.i);
        case ArgType::kLong:
            return Signed(value.l);
        case ArgType::kUnsigned:
            return {false, narrow ? static_cast<unsigned short>(value.u) : value.u};
        default:
            return {false, value.ul};
    }
}

}  // namespace

FormatValue FetchValue(const Conversion& conversion, char modifier, ArgCursor* args) {
    FormatValue v;
    v.type = TypeOf(conversion, modifier);
    switch (v.type) {
        case ArgType::kInt:
            v.i = va_arg(args->list, int);
            break;
        case ArgType::kLong:
            v.l = va_arg(args->list, long);
            break;
        case ArgType::kUnsigned:
            v.u = va_arg(args->list, unsigned);
            break;
        case ArgType::kUnsignedLong:
            v.ul = va_arg(args->list, unsigned long);
            break;
        case ArgType::kPointer:
            v.p = va_arg(args->list, const void*);
            break;
        case ArgType::kDouble:
            v.d = va_arg(args->list, double);
            break;
        case ArgType::kLongDouble:
            v.ld = va_arg(args->list, long double);
            break;
        case ArgType::kText:
            v.s = va_arg(args->list, const char*);
            break;
    }
    return v;
}

int64_t NeededSize(const Conversion& conversion, const FormatSpec& spec, const FormatValue& value) {
    int64_t estimate = Estimate(conversion, spec, value);
    if (estimate < 0) return -1;
    int64_t needed = estimate + kMargin;
    if (needed < spec.width + 1) needed = spec.width + 1;
    return needed > kMaxNeeded ? -1 : needed;
}

size_t FormatInto(char* buf, size_t size, const FormatSpec& spec, const FormatValue& value) {
    size_t length = 0;
    if (IsIntegerConversion(spec.conversion) &&
        FormatInteger(buf, size, spec, IntegerOf(spec, value), &length))
        return length;
    switch (value.type) {
        case ArgType::kInt:
            BoundedFormat(buf, size, spec.text, value.i);
            break;
        case ArgType::kLong:
            BoundedFormat(buf, size, spec.text, value.l);
            break;
        case ArgType::kUnsigned:
            BoundedFormat(buf, size, spec.text, value.u);
            break;
        case ArgType::kUnsignedLong:
            BoundedFormat(buf, size, spec.text, value.ul);
            break;
        case ArgType::kPointer:
            BoundedFormat(buf, size, spec.text, value.p);
            break;
        case ArgType::kDouble: {
            if (spec.conversion == 'f' && FormatFixed(buf, size, spec, value.d, &length))
                return length;
            BoundedFormat(buf, size, spec.text, value.d);
            break;
        }
        case ArgType::kLongDouble:
            BoundedFormat(buf, size, spec.text, value.ld);
            break;
        case ArgType::kText:
            BoundedFormat(buf, size, spec.text, value.s);
            break;
    }
    return std::strlen(buf);
}

}  // namespace nvx
