// The C library's own description of an errno value: a constant text, safe from any
// thread, and null for a number that is not an errno value.
#include <cstring>

#include "frame/platform.h"

namespace nvx::os {

const char* ErrorText(int code) {
    return strerrordesc_np(code);
}

}  // namespace nvx::os
