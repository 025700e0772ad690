/*
 * Formats twice with vsnprintf: first without a buffer to learn the length, then into a string of
 * that size.
 */
#include "printed.h"

#include <cstdarg>
#include <cstdio>

namespace nvx::test {

std::string Printed(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The first pass uses args up, so the second needs its own copy.
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    text.resize(static_cast<size_t>(n));
    return text;
}

}  // namespace nvx::test
