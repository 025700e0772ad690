#include "streams/format_number.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>

namespace nvx {
namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr int kMaxFixedPrecision = 17;
constexpr int kDefaultPrecision = 6;

// Fills buf up to its last byte, which stays for the terminator.
class BoundedText {
  public:
    BoundedText(char* buf, size_t size) : buf_(buf), room_(size - 1) {}
    void Repeat(char c, size_t n) {
        n = std::min(n, room_ - used_);
        std::memset(buf_ + used_, c, n);
        used_ += n;
    }
    void Copy(const char* text, size_t n) {
        n = std::min(n, room_ - used_);
        std::memcpy(buf_ + used_, text, n);
        used_ += n;
    }
    size_t Finish() {
        buf_[used_] = '\0';
        return used_;
    }

  private:
    char* buf_;
    size_t room_;
    size_t used_ = 0;
};

// The parts of a number's text: a sign or prefix, zeros the precision asks for, the
// digits (with a decimal point among them for f).
struct NumberText {
    char prefix[2];
    size_t prefix_length = 0;
    size_t zeros = 0;
    const char* digits = nullptr;
    size_t count = 0;
};

// Pads the number to the width: spaces in front, or behind for '-', or zeros after
// the sign or prefix when zero padding applies.
size_t LayOut(char* buf, size_t size, const FormatSpec& spec, const NumberText& n, bool zero_pad) {
    const size_t body = n.prefix_length + n.zeros + n.count;
    const size_t width = static_cast<size_t>(spec.width);
    const size_t padding = width > body ? width - body : 0;
    const bool left = (spec.flags & kFlagLeft) != 0;
    zero_pad = zero_pad && !left && (spec.flags & kFlagZero);
    BoundedText out(buf, size);
    if (!left && !zero_pad) out.Repeat(' ', padding);
    out.Copy(n.prefix, n.prefix_length);
    out.Repeat('0', n.zeros + (zero_pad ? padding : 0));
    out.Copy(n.digits, n.count);
    if (left) out.Repeat(' ', padding);
    return out.Finish();
}

// The sign of a signed conversion: '-', or what '+' or ' ' ask for a value that is
// not negative.
void Sign(const FormatSpec& spec, bool negative, NumberText* n) {
    if (negative) {
        n->prefix[n->prefix_length++] = '-';
    } else if (spec.flags & kFlagPlus) {
        n->prefix[n->prefix_length++] = '+';
    } else if (spec.flags & kFlagSpace) {
        n->prefix[n->prefix_length++] = ' ';
    }
}

unsigned BaseOf(char conversion) {
    switch (conversion) {
        case 'o':
            return 8;
        case 'x':
        case 'X':
            return 16;
        default:
            return 10;
    }
}

// The digits of magnitude, written backwards from end: where they start.
char* Digits(uint64_t magnitude, unsigned base, bool upper, char* end) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char* p = end;
    do {
        *--p = digits[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    return p;
}

// value * 10^precision rounded to the nearest integer; false when the value lies
// exactly half-way between two (the rounding mode decides those) or is out of reach.
bool ScaledExactly(double magnitude, int precision, Wide* scaled) {
    int exponent = 0;
    const double fraction = std::frexp(magnitude, &exponent);
    // magnitude = mantissa * 2^(exponent - 53), the mantissa a 53-bit integer.
    const auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
    const int shift = 53 - exponent;
    Wide power = 1;
    for (int i = 0; i < precision; ++i) power *= 10;
    const Wide product = static_cast<Wide>(mantissa) * power;  // below 2^110
    if (shift <= 0) {
        *scaled = product << -shift;  // an integer below 2^53: nothing to round
        return true;
    }
    if (shift > 120) return false;
    const Wide half = Wide{1} << (shift - 1);
    const Wide rest = product & ((half << 1) - 1);
    if (rest == half) return false;
    *scaled = (product >> shift) + (rest > half ? 1 : 0);
    return true;
}

}  // namespace

bool FormatInteger(char* buf, size_t size, const FormatSpec& spec, IntegerValue value,
                   size_t* length) {
    const char conversion = spec.conversion;
    const bool is_signed = conversion == 'd' || conversion == 'i';
    // Formatters part from the C rules over '#' (o of 0 with precision 0) and over a
    // sign flag on an unsigned conversion (' ' with u): the platform's text decides.
    if ((spec.flags & kFlagAlternate) || (!is_signed && (spec.flags & (kFlagPlus | kFlagSpace))))
        return false;
    char digits[24];
    char* end = digits + sizeof digits;
    NumberText n;
    n.digits = Digits(value.magnitude, BaseOf(conversion), conversion == 'X', end);
    n.count = static_cast<size_t>(end - n.digits);
    // A precision of 0 prints no digit for 0; otherwise it is the least digit count.
    if (spec.precision == 0 && value.magnitude == 0) n.count = 0;
    if (spec.precision > 0 && static_cast<size_t>(spec.precision) > n.count)
        n.zeros = static_cast<size_t>(spec.precision) - n.count;
    if (is_signed) Sign(spec, value.negative, &n);
    // '0' gives way to a precision.
    *length = LayOut(buf, size, spec, n, spec.precision < 0);
    return true;
}

bool FormatFixed(char* buf, size_t size, const FormatSpec& spec, double value, size_t* length) {
    const int precision = spec.precision < 0 ? kDefaultPrecision : spec.precision;
    if (!std::isfinite(value) || precision > kMaxFixedPrecision) return false;
    // The platform's formatter rounds by the current rounding mode; the engine's own
    // arithmetic knows only the usual one.
    if (std::fegetround() != FE_TONEAREST) return false;
    const bool negative = std::signbit(value);
    const double magnitude = std::fabs(value);
    if (magnitude >= 0x1p53) return false;
    Wide scaled = 0;
    if (!ScaledExactly(magnitude, precision, &scaled)) return false;
    // A negative value that rounds to zero keeps its minus sign by the C rules; the
    // platform's own formatter is left to show that.
    if (negative && scaled == 0) return false;
    uint64_t power = 1;
    for (int i = 0; i < precision; ++i) power *= 10;
    const auto whole = static_cast<uint64_t>(scaled / power);
    const auto decimals = static_cast<uint64_t>(scaled % power);
    // Whole part, point, decimals: at most 16 + 1 + 17 characters.
    char text[40];
    char* end = text + 20;
    char* first = Digits(whole, 10, false, end);
    char* last = end;
    if (precision > 0 || (spec.flags & kFlagAlternate)) *last++ = '.';
    if (precision > 0) {
        char* decimals_end = last + precision;
        char* p = Digits(decimals, 10, false, decimals_end);
        std::memset(last, '0', static_cast<size_t>(p - last));
        last = decimals_end;
    }
    NumberText n;
    Sign(spec, negative, &n);
    n.digits = first;
    n.count = static_cast<size_t>(last - first);
    *length = LayOut(buf, size, spec, n, true);
    return true;
}

}  // namespace nvx
