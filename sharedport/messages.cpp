#include "sharedport/messages.h"

#include <cstring>

namespace nvx {
namespace {

// Fields already in network byte order are copied as they stand.
void PutRaw(uint8_t* out, const void* field, size_t size) {
    std::memcpy(out, field, size);
}

template <typename T>
T GetRaw(const uint8_t* in) {
    T v;
    std::memcpy(&v, in, sizeof v);
    return v;
}

void PutBig16(uint8_t* out, uint16_t v) {
    out[0] = static_cast<uint8_t>(v >> 8);
    out[1] = static_cast<uint8_t>(v & 0xFF);
}

uint16_t GetBig16(const uint8_t* in) {
    return static_cast<uint16_t>((in[0] << 8) | in[1]);
}

}  // namespace

uint16_t ControlPortFor(uint16_t shared_port) {
    return static_cast<uint16_t>((shared_port + kControlPortOffset) & 0xFFFF);
}

bool IsLoopbackAddr(uint32_t addr_net) {
    uint8_t first;
    std::memcpy(&first, &addr_net, 1);
    return first == 127;
}

void WriteControlMessage(uint8_t* out, const ControlMessage& msg) {
    out[0] = msg.type;
    PutRaw(out + 1, &msg.address, 4);
    out[5] = 0;
    PutRaw(out + 6, &msg.notice_port, 2);
    PutRaw(out + 8, &msg.data_port, 2);
}

bool ReadControlMessage(const uint8_t* data, int len, uint32_t source_addr_net,
                        ControlMessage* out) {
    if (!data || len != kControlMessageSize || !IsLoopbackAddr(source_addr_net)) return false;
    if (data[0] != kRegisterType && data[0] != kUnregisterType) return false;
    ControlMessage msg;
    msg.type = data[0];
    msg.address = GetRaw<uint32_t>(data + 1);
    msg.notice_port = GetRaw<uint16_t>(data + 6);
    msg.data_port = GetRaw<uint16_t>(data + 8);
    if (!IsLoopbackAddr(msg.address)) return false;
    *out = msg;
    return true;
}

bool IsOwnerGoneNotice(const uint8_t* data, int len, uint32_t source_addr_net) {
    return data && len == 1 && data[0] == kOwnerGoneType && IsLoopbackAddr(source_addr_net);
}

namespace {

// Where the sender's port and address sit in a socket address, and in the header.
constexpr int kSenderPortAt = 2;
constexpr int kHeaderAddrAt = 4;
constexpr int kHeaderPortAt = 8;
constexpr int kHeaderLengthAt = 10;

void CopySender(const uint8_t* header, SockAddr16* to) {
    std::memcpy(to->bytes + kHeaderAddrAt, header + kHeaderAddrAt, 4);
    std::memcpy(to->bytes + kSenderPortAt, header + kHeaderPortAt, 2);
}

}  // namespace

void WriteRelayHeader(uint8_t* out, const SockAddr16& sender, uint16_t payload_len) {
    out[0] = kRelayedType;
    out[1] = out[2] = out[3] = 0;
    // The IPv4 address sits at offset 4 in both.
    PutRaw(out + kHeaderAddrAt, sender.bytes + kHeaderAddrAt, 4);
    PutRaw(out + kHeaderPortAt, sender.bytes + kSenderPortAt, 2);
    PutBig16(out + kHeaderLengthAt, payload_len);
}

bool IsRelayed(const uint8_t* data, int len, uint32_t source_addr_net) {
    if (!data || len < kRelayHeaderSize || !IsLoopbackAddr(source_addr_net)) return false;
    return data[0] == kRelayedType && GetBig16(data + kHeaderLengthAt) == len - kRelayHeaderSize;
}

SockAddr16 RelaySender(const uint8_t* header) {
    SockAddr16 a;
    a.set_family(kFamilyIpv4);
    CopySender(header, &a);
    return a;
}

int TakeRelayHeader(uint8_t* data, int len, SockAddr16* from) {
    CopySender(data, from);
    const int payload = len - kRelayHeaderSize;
    std::memmove(data, data + kRelayHeaderSize, static_cast<size_t>(payload));
    return payload;
}

}  // namespace nvx
