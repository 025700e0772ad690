// A stand-in IPX device for the probe tests: a scripted peer on 127.0.0.1 at the
// diagnostic socket number, which sees the IPX-over-UDP frames as they arrive and
// answers with frames that a test scripts; and the frames themselves.
#pragma once

#include <utility>
#include "frame/sockaddr16.h"

#include "scripted_peer.h"

namespace nvx::test {

constexpr uint16_t kDiagSocket = 0x0456;

// A family 6 socket address: network, node 00 00 a.b.c.d (or any six bytes), socket.
SockAddr16 IpxAddress(uint32_t network, const uint8_t (&node)[6], uint16_t socket_number);
// A frame from source to dest carrying payload.
Bytes IpxFrame(const SockAddr16& source, const SockAddr16& dest, const Bytes& payload);
// The family 6 address named by the source fields of a received frame.
SockAddr16 FrameSource(const Bytes& frame);

// The device on 127.0.0.1:1110; error() tells when the port is taken.
class IpxResponder : public ScriptedPeer {
  public:
    explicit IpxResponder(Script script = nullptr)
        : ScriptedPeer(1, kDiagSocket, std::move(script)) {}
};

}  // namespace nvx::test
