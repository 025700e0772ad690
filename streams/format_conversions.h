// The conversions the formatting engine accepts, with the length modifiers each one
// takes and the form of specification it may appear in.
#pragma once

namespace nvx {

enum class ConversionKind {
    kSigned,    // d i
    kUnsigned,  // o u x X
    kChar,      // c
    kPointer,   // p
    kFixed,     // f
    kFloat,     // e E g G
    kText,      // s
    kCount,     // n: stores the characters written so far
    kPercent,   // %
};

struct Conversion {
    char letter;
    ConversionKind kind;
    const char* modifiers;  // accepted besides none
    bool short_form;        // handled as %c or %mc without further parsing
    bool full_form;         // allowed with flags, width or precision
};

// The entry for a conversion character; null when the engine does not accept it.
const Conversion* FindConversion(char letter);
// True for no modifier and for one the conversion accepts.
bool AcceptsModifier(const Conversion& conversion, char modifier);
// True for h, l and L.
inline bool IsModifier(char c) {
    return c == 'h' || c == 'l' || c == 'L';
}

}  // namespace nvx
