// Naming the program that holds a port, for the message of a bind that failed
// because a program holds the shared port without sharing it.
#include "frame/library.h"
#include "frame/platform.h"
#include "nvx.h"
#include "sockets/byte_order.h"

extern "C" NVX_API int NVX_GetUdpPortHolder(uint16_t port, uint32_t* pid, char* name,
                                            int name_size) {
    if (!nvx::IsStarted() || !pid || !name || name_size < 1) return -1;
    name[0] = '\0';
    const bool named = nvx::os::FindUdpPortProgram(nvx::HostToNet16(port), pid, name,
                                                   static_cast<size_t>(name_size));
    return named ? 0 : -1;
}
