#include "lifecycle/protocol_probe.h"

#include "addressing/method_table.h"
#include "nvx.h"
#include "sockets/owned_socket.h"

namespace nvx {
namespace {

// 1 when a socket of the method opens, 0 when it does not, -1 when the method cannot
// be looked up.
int CanOpen(const char* method) {
    const MethodEntry* entry = FindMethod(method);
    if (!entry) return -1;
    OwnedSocket s(NVX_socket(entry->family, entry->type, entry->protocol));
    return s.ok() ? 1 : 0;
}

}  // namespace

void ProbeProtocols(ProtocolFlags* flags) {
    int ipx = CanOpen("ipx");
    if (ipx >= 0) flags->ipx = ipx;
    int ip = CanOpen("tcp");
    if (ip >= 0) flags->ip = ip;
}

}  // namespace nvx
