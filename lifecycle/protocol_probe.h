// Which address families this host can really open sockets of.
#pragma once

namespace nvx {

struct ProtocolFlags {
    int ipx;
    int ip;
};

// Tries a socket of the "ipx" and of the "tcp" method and sets each flag to 1 when it
// opened, 0 when not; a method that cannot be looked up leaves its flag as it was.
// Needs the library started.
void ProbeProtocols(ProtocolFlags* flags);

}  // namespace nvx
