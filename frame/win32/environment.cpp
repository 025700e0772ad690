// The process environment, as Windows keeps it (the CRT's copy may lag behind).
#include "frame/win32/winsys.h"

namespace nvx::os {

int GetEnv(const char* name, char* buf, size_t buf_size) {
    if (!name || !buf || buf_size == 0) return -1;
    const DWORD cap = buf_size > 0x7FFF ? 0x7FFF : static_cast<DWORD>(buf_size);
    ::SetLastError(ERROR_SUCCESS);
    const DWORD got = GetEnvironmentVariableA(name, buf, cap);
    if (got == 0) {
        buf[0] = '\0';
        // Set but empty is still set.
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? -1 : 0;
    }
    // A value cut short would name something else: too long is not set.
    if (got >= cap) {
        buf[0] = '\0';
        return -1;
    }
    return 0;
}

}  // namespace nvx::os
