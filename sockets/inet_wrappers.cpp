// The exported text conversions of IPv4 addresses; both need the library started.
#include "frame/library.h"
#include "nvx.h"
#include "sockets/inet_text.h"

extern "C" NVX_API uint32_t NVX_inet_addr(const char* text) {
    if (!nvx::IsStarted()) return nvx::kInetNone;
    return nvx::ParseInetAddr(text);
}

extern "C" NVX_API char* NVX_inet_ntoa(uint32_t addr_net, char* buf, int size) {
    if (!nvx::IsStarted() || !buf || size < 1) return nullptr;
    nvx::FormatInetAddr(addr_net, buf, static_cast<size_t>(size));
    return buf;
}
