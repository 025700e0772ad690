#include "streams/format_spec.h"

#include <cstring>

#include "frame/platform.h"
#include "frame/portability.h"
#include "frame/text.h"
#include "streams/format_conversions.h"

namespace nvx {
namespace {

// The FormatFlag of a flag character; 0 for any other character.
uint8_t FlagOf(char c) {
    switch (c) {
        case '-':
            return kFlagLeft;
        case '0':
            return kFlagZero;
        case '+':
            return kFlagPlus;
        case ' ':
            return kFlagSpace;
        case '#':
            return kFlagAlternate;
        default:
            return 0;
    }
}

void Start(FormatSpec* spec) {
    spec->text[0] = '%';
    spec->length = 1;
    spec->flags = 0;
    spec->width = 0;
    spec->precision = -1;
    spec->modifier = '\0';
}

void Append(FormatSpec* spec, const char* text, size_t n) {
    std::memcpy(spec->text + spec->length, text, n);
    spec->length += n;
}

void AppendDecimal(FormatSpec* spec, int32_t value) {
    BoundedFormat(spec->text + spec->length, sizeof spec->text - spec->length, "%d", value);
    spec->length += std::strlen(spec->text + spec->length);
}

// Where the caller's long double is a double, the platform's own formatter must not
// be told otherwise: the modifier is dropped and a double is passed.
void AppendModifier(FormatSpec* spec, char modifier) {
    spec->modifier = modifier;
    if (modifier == 'L' && os::LongDoubleArgIsDouble()) return;
    Append(spec, &modifier, 1);
}

void Finish(FormatSpec* spec, const char* percent, const char* conversion) {
    spec->conversion = *conversion;
    Append(spec, conversion, 1);
    spec->text[spec->length] = '\0';
    spec->used = static_cast<size_t>(conversion + 1 - percent);
}

// A run of at most kMaxDigits decimal digits: its value in *value, its length in *n.
bool ReadDigits(const char* p, int32_t* value, size_t* n) {
    int32_t v = 0;
    size_t i = 0;
    for (; IsDecimalDigit(p[i]); ++i) {
        if (i == kMaxDigits) return false;
        v = v * 10 + (p[i] - '0');
    }
    *n = i;
    *value = v;
    return true;
}

enum class Field { kTooLong, kDone, kStar };

// A field of digits, '*' or nothing. Digits are copied into the rebuilt specification
// with their value in *value (0 for nothing); a '*' is passed over and its argument
// left to the caller.
Field ReadField(const char** p, FormatSpec* spec, int32_t* value) {
    size_t n = 0;
    if (!ReadDigits(*p, value, &n)) return Field::kTooLong;
    Append(spec, *p, n);
    *p += n;
    if (n > 0 || **p != '*') return Field::kDone;
    ++*p;
    return Field::kStar;
}

// Width: digits, '*' or nothing. A negative '*' value keeps its sign in the rebuilt
// specification, where it asks for left alignment.
bool ReadWidth(const char** p, ArgCursor* args, FormatSpec* spec) {
    const Field field = ReadField(p, spec, &spec->width);
    if (field != Field::kStar) return field == Field::kDone;
    int w = va_arg(args->list, int);
    // Compared before any negation: INT_MIN has no magnitude in an int.
    if (w < -kMaxFieldValue || w > kMaxFieldValue) return false;
    spec->width = w < 0 ? -w : w;
    if (w < 0) spec->flags |= kFlagLeft;
    AppendDecimal(spec, w);
    return true;
}

// Precision: '.' then digits, '*' or nothing (0). A negative '*' value counts as 0.
bool ReadPrecision(const char** p, ArgCursor* args, FormatSpec* spec) {
    if (**p != '.') return true;
    Append(spec, ".", 1);
    ++*p;
    const Field field = ReadField(p, spec, &spec->precision);
    if (field != Field::kStar) return field == Field::kDone;
    int v = va_arg(args->list, int);
    if (v > kMaxFieldValue) return false;
    spec->precision = v < 0 ? 0 : v;
    AppendDecimal(spec, spec->precision);
    return true;
}

}  // namespace

ShortForm ReadShortForm(const char* percent, FormatSpec* spec) {
    const char* p = percent + 1;
    char modifier = IsModifier(*p) ? *p++ : '\0';
    if (*p == '\0') return ShortForm::kRefused;
    const Conversion* conversion = FindConversion(*p);
    if (!conversion || !conversion->short_form) return ShortForm::kFullForm;
    Start(spec);
    if (modifier != '\0') AppendModifier(spec, modifier);
    Finish(spec, percent, p);
    return ShortForm::kApplies;
}

bool ReadFullForm(const char* percent, ArgCursor* args, FormatSpec* spec) {
    Start(spec);
    const char* p = percent + 1;
    size_t flags = 0;
    while (const uint8_t flag = FlagOf(p[flags])) {
        if (flags == kMaxFlags) return false;
        spec->flags |= flag;
        ++flags;
    }
    Append(spec, p, flags);
    p += flags;
    if (!ReadWidth(&p, args, spec) || !ReadPrecision(&p, args, spec)) return false;
    if (IsModifier(*p)) AppendModifier(spec, *p++);
    if (*p == '\0') return false;
    Finish(spec, percent, p);
    return true;
}

}  // namespace nvx
