// Small text helpers shared by the portable code. ASCII only and independent of the
// C locale, so that a method name or a switch word means the same everywhere.
#pragma once

namespace nvx {

// True when both texts are equal without regard to ASCII letter case. A null text
// equals nothing, not even another null.
bool EqualsNoCase(const char* a, const char* b);

}  // namespace nvx
