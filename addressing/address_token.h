// Address texts classified once, so that the code a text passes through after its
// classification does not classify it again.
#pragma once

namespace nvx {

// The kind of an address text (NVX_TOKEN_*), found in one pass; NVX_TOKEN_NONE for
// a null text.
int ClassifyAddressText(const char* text);

struct AddressText {
    const char* text;
    int token;

    static AddressText Of(const char* text) { return {text, ClassifyAddressText(text)}; }
};

}  // namespace nvx
