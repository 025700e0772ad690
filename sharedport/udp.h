// Socket chores of the shared port: its IPv4 addresses and plain UDP sockets. Every
// call here is internal: none goes through the start-up guard, so that a binding
// can still release what it holds once the library has been stopped under it.
#pragma once

#include <cstdint>

// nvx.h first: it declares struct sockaddr at global scope.
#include "nvx.h"

#include "frame/sockaddr16.h"

namespace nvx {

// Addresses and ports in network byte order.
inline constexpr uint32_t kAnyAddrNet = 0;
uint32_t LoopbackAddrNet();
// An IPv4 socket address, built in place (no text to parse).
SockAddr16 Ipv4Addr(uint32_t addr_net, uint16_t port_net);

// Protocol numbers for OpenUdpSocket: the platform's default for datagrams, or UDP
// named outright.
inline constexpr int kDefaultProtocol = 0;
inline constexpr int kUdpProtocol = 17;

// An IPv4 datagram socket with that protocol, or NVX_INVALID_SOCKET.
NVX_SOCKET OpenUdpSocket(int protocol);
// Closes a socket that is open and marks it invalid.
void CloseUdpSocket(NVX_SOCKET* s);
// Switches a socket to non-blocking mode; a failure leaves it blocking.
void MakeNonBlocking(NVX_SOCKET s);
// The port a socket is bound to, in network byte order; 0 when it cannot be read.
uint16_t BoundPortNet(NVX_SOCKET s);
// Sends one byte to an IPv4 address and port, both in network byte order.
bool SendByte(NVX_SOCKET s, uint8_t byte, uint32_t addr_net, uint16_t port_net);
// Receives one datagram without waiting: true with its length in *len (0 for an
// empty one); false with the platform's last error when nothing was read (nothing
// waiting, a datagram longer than room, an error the network reported).
bool ReadDatagram(NVX_SOCKET s, uint8_t* buf, int room, SockAddr16* from, int* len);

}  // namespace nvx
