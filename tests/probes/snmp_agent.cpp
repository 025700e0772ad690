#include "snmp_agent.h"

#include "probes/snmp_request.h"

namespace nvx::test {

Bytes SnmpErrorResponse(const std::string& community, uint8_t error_status) {
    // request-id 0, the error status and index 1, the binding 0.1 = NULL.
    const Bytes pdu_body = {0x02, 0x01, 0x00, 0x02, 0x01, error_status, 0x02, 0x01, 0x01,
                            0x30, 0x07, 0x30, 0x05, 0x06, 0x01,         0x01, 0x05, 0x00};
    Bytes body = {0x02, 0x01, 0x00, 0x04, static_cast<uint8_t>(community.size())};
    for (char ch : community) body.push_back(static_cast<uint8_t>(ch));
    body.push_back(0xA2);  // GetResponse-PDU
    body.push_back(static_cast<uint8_t>(pdu_body.size()));
    for (uint8_t b : pdu_body) body.push_back(b);
    Bytes message = {0x30, static_cast<uint8_t>(body.size())};
    for (uint8_t b : body) message.push_back(b);
    return message;
}

std::vector<Answer> ErrorAnswer(int delay_ms, AnswerFrom from) {
    return {{delay_ms, SnmpErrorResponse("public", 2), from}};
}

Bytes GetNextRequest(const char* community) {
    uint8_t out[kSnmpRequestMax];
    const int n = BuildSnmpGetNext(community, out);
    return n > 0 ? Bytes(out, out + n) : Bytes{};
}

int SnmpPingOnce(const char* target, const char* community, int tries, uint32_t timeout_ms,
                 uint32_t* elapsed) {
    const NVX_SOCKET s = NVX_socket(kInet, kDatagram, 0);
    if (s == NVX_INVALID_SOCKET) return -2;
    const int result = _NVX_snmpping(s, community, target, nullptr, tries, timeout_ms, elapsed);
    NVX_closesocket(s);
    return result;
}

}  // namespace nvx::test
