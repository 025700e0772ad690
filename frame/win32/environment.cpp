// The process environment, as Windows keeps it (the CRT's copy may lag behind).
#include <cstring>

#include "frame/alloc.h"
#include "frame/win32/winsys.h"

namespace nvx::os {

int GetEnv(const char* name, char* buf, size_t buf_size) {
    if (!name || !buf || buf_size == 0) return -1;
    const DWORD cap = buf_size > 0xFFFF ? 0xFFFF : static_cast<DWORD>(buf_size);
    ::SetLastError(ERROR_SUCCESS);
    const DWORD needed = GetEnvironmentVariableA(name, buf, cap);
    if (needed == 0) {
        buf[0] = '\0';
        // Set but empty is still set.
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? -1 : 0;
    }
    if (needed < cap) return 0;
    // Too long for the caller: read it whole, then cut.
    auto* whole = static_cast<char*>(Allocate(needed));
    if (!whole) return -1;
    const DWORD got = GetEnvironmentVariableA(name, whole, needed);
    const int rc = got > 0 && got < needed ? 0 : -1;
    if (rc == 0) {
        const size_t len = got < buf_size - 1 ? got : buf_size - 1;
        std::memcpy(buf, whole, len);
        buf[len] = '\0';
    }
    Release(whole);
    return rc;
}

}  // namespace nvx::os
