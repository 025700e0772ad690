// Wire formats of the datagrams that binders of one shared port exchange over
// loopback, and the rules by which each side admits them. Every multi-byte field is
// big-endian; addresses and ports travel exactly as they sit in a socket address.
#pragma once

#include <cstdint>

#include "nvx.h"

#include "frame/sockaddr16.h"

namespace nvx {

// First byte of every datagram between binders.
inline constexpr uint8_t kOwnerGoneType = 1;
inline constexpr uint8_t kRegisterType = 2;
inline constexpr uint8_t kUnregisterType = 3;
inline constexpr uint8_t kRelayedType = 4;
inline constexpr uint8_t kWakeUpType = 0x78;

inline constexpr int kControlPortOffset = 10000;
inline constexpr int kControlMessageSize = 10;
inline constexpr int kRelayHeaderSize = 12;
// The most a binder reads of one datagram: the room nvx.h promises every receive.
inline constexpr int kSharedPortBufferSize = NVX_SP_BUFFER_SIZE;
inline constexpr int kMaxRelayPayload = kSharedPortBufferSize - kRelayHeaderSize;

// The control port of a shared port, both in host byte order: port + 10000 mod 65536.
uint16_t ControlPortFor(uint16_t shared_port);

// True for an address in 127.0.0.0/8 (network byte order).
bool IsLoopbackAddr(uint32_t addr_net);

// A register or unregister message. Address and ports in network byte order.
struct ControlMessage {
    uint8_t type = 0;
    uint32_t address = 0;
    uint16_t notice_port = 0;
    uint16_t data_port = 0;
};

// Writes the 10-byte message: type, address at offset 1, zero, notice port, data port.
void WriteControlMessage(uint8_t* out, const ControlMessage& msg);
// Admits a datagram read from the control socket: a loopback sender, exactly 10
// bytes, register or unregister, and a loopback address field (a binder always
// writes 127.0.0.1 there; any other address would have the owner relay the shared
// port's traffic off the host). False, with *out untouched, for anything else.
bool ReadControlMessage(const uint8_t* data, int len, uint32_t source_addr_net,
                        ControlMessage* out);

// True for the 1-byte owner-gone notice from a loopback sender.
bool IsOwnerGoneNotice(const uint8_t* data, int len, uint32_t source_addr_net);

// Writes the 12-byte relay header in front of a payload of payload_len bytes: the
// sender's address and port straight from the socket address the receive filled.
void WriteRelayHeader(uint8_t* out, const SockAddr16& sender, uint16_t payload_len);
// True when a datagram of len bytes from source is a relayed datagram: loopback
// sender, at least 12 bytes, type 4 and a length field of len - 12.
bool IsRelayed(const uint8_t* data, int len, uint32_t source_addr_net);
// The true sender a relay header names, in a socket address of family IPv4.
SockAddr16 RelaySender(const uint8_t* header);
// Takes the header off a relayed datagram of len bytes: the payload moves to the
// front and the header's sender replaces the address and port in *from, whose other
// bytes stay. The payload's length.
int TakeRelayHeader(uint8_t* data, int len, SockAddr16* from);

}  // namespace nvx
