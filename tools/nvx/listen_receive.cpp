#include "listen_receive.h"

#include "command.h"
#include "terminal.h"

namespace nvx::tool {

int ReceiveReady(const std::string& command, SharedPortBinding* binding, int ready,
                 ListenDatagram* d, int* status) {
    int from_size = sizeof d->from;
    const int n =
        ready < 0 ? -1
                  : NVX_RecvFromSharedPort(binding, d->data, sizeof d->data, 0,
                                           reinterpret_cast<struct sockaddr*>(d->from), &from_size);
    if (n >= 0 || InterruptRequested()) return n;
    *status = Failure(command, "receiving failed (" + SocketError(NVX_getlasterror()) + ")");
    return -1;
}

}  // namespace nvx::tool
