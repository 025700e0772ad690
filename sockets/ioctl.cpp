// Works before start-up. The platform passes on only the commands whose argument is
// one 32-bit value; the size argument is kept for the interface and not used.
#include "frame/platform.h"
#include "nvx.h"

extern "C" NVX_API int NVX_ioctlsocket(NVX_SOCKET s, int cmd, uint32_t* arg, int /*arg_size*/) {
    if (!arg) return -1;
    return nvx::os::IoctlSocket(s, cmd, arg);
}
