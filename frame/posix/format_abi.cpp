// How callers on POSIX systems pass the argument of an `L` floating conversion.
#include "frame/platform.h"

namespace nvx::os {

// The C calling convention of every POSIX target passes a long double as the
// compiler's own long double, whatever its width (80-bit on x86-64, 128-bit on
// aarch64, a double on some 32-bit ARM ABIs): reading it as a long double is right.
bool LongDoubleArgIsDouble() {
    return false;
}

}  // namespace nvx::os
