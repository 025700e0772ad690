// Socket chores of the shared port: its IPv4 addresses and plain UDP sockets.
#pragma once

#include <cstdint>

// nvx.h first: it declares struct sockaddr at global scope.
#include "nvx.h"

#include "frame/sockaddr16.h"

namespace nvx {

// Fills an IPv4 address from its text ("0.0.0.0", "localhost", ...) and a port in
// host byte order. False when it cannot be filled.
bool FillSharedPortAddr(const char* text, uint16_t port_host, SockAddr16* out);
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
int SendByte(NVX_SOCKET s, uint8_t byte, uint32_t addr_net, uint16_t port_net);
// Receives one datagram without waiting. Its length, or 0 when nothing was read (an
// empty datagram, nothing waiting, a datagram longer than len, an error).
int ReadDatagram(NVX_SOCKET s, uint8_t* buf, int len, SockAddr16* from);

}  // namespace nvx
