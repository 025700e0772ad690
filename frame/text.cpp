/*
 * Walks both texts together; a mere prefix fails the final terminator check.
 */
#include "frame/text.h"

namespace nvx {

bool EqualsNoCase(const char* a, const char* b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b) {
        if (LowerAscii(*a) != LowerAscii(*b)) return false;
    }
    return *a == *b;
}

}  // namespace nvx
