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
    return static_cast<uint16_t>((shared_port + NVX_SP_CONTROL_PORT_OFFSET) & 0xFFFF);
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
    if (!data || len != NVX_SP_CONTROL_SIZE || !IsLoopbackAddr(source_addr_net)) return false;
    if (data[0] != NVX_SP_REGISTER && data[0] != NVX_SP_UNREGISTER) return false;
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
    return data && len == 1 && data[0] == NVX_SP_OWNER_GONE && IsLoopbackAddr(source_addr_net);
}

void WriteRelayHeader(uint8_t* out, const RelayHeader& header) {
    out[0] = NVX_SP_RELAYED;
    out[1] = out[2] = out[3] = 0;
    PutRaw(out + 4, &header.sender_addr, 4);
    PutRaw(out + 8, &header.sender_port, 2);
    PutBig16(out + 10, header.payload_len);
}

bool ReadRelayHeader(const uint8_t* data, int len, uint32_t source_addr_net, RelayHeader* out) {
    if (!data || len < NVX_SP_RELAY_HEADER_SIZE || !IsLoopbackAddr(source_addr_net)) return false;
    if (data[0] != NVX_SP_RELAYED) return false;
    uint16_t payload_len = GetBig16(data + 10);
    if (payload_len != len - NVX_SP_RELAY_HEADER_SIZE) return false;
    out->sender_addr = GetRaw<uint32_t>(data + 4);
    out->sender_port = GetRaw<uint16_t>(data + 8);
    out->payload_len = payload_len;
    return true;
}

}  // namespace nvx
