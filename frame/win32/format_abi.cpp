// How callers on Windows pass the argument of an `L` floating conversion.
#include "frame/platform.h"

namespace nvx::os {

// The DLL serves callers built for the platform ABI, MSVC's, whose long double is a
// double passed by value. mingw's own long double is 80 bits and travels by
// reference, so fetching one would read the caller's double as a pointer.
bool LongDoubleArgIsDouble() {
    return true;
}

}  // namespace nvx::os
