// Environment variables. Set-user-ID programs see none, so that their caller cannot
// steer them.
#include <stdlib.h>

#include <cstring>

#include "frame/platform.h"

namespace nvx::os {

int GetEnv(const char* name, char* buf, size_t buf_size) {
    if (!name || !buf || buf_size == 0) return -1;
    const char* value = secure_getenv(name);
    if (!value) return -1;
    // A value cut short would name something else (a path, a switch): refuse it.
    const size_t len = std::strlen(value);
    if (len >= buf_size) return -1;
    std::memcpy(buf, value, len + 1);
    return 0;
}

}  // namespace nvx::os
