#include "snmp_agent.h"

#include "frame/platform.h"
#include "probes/snmp_request.h"
#include "udp_loopback.h"

namespace nvx::test {
namespace {

constexpr uint16_t kSnmpPort = 161;

Socket BoundTo(uint8_t last, uint16_t port) {
    Socket s(os::Socket(kInet, kDatagram, 0));
    const SockAddr16 at = Ipv4(127, 0, 0, last, port);
    if (s.valid() && os::Bind(s.get(), at.sa(), sizeof at.bytes) != 0) s.Reset();
    return s;
}

}  // namespace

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

std::vector<AgentAnswer> ErrorAnswer(int delay_ms, AnswerFrom from) {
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

ScriptedAgent::ScriptedAgent(Script script, uint8_t last)
    : last_(last), socket_(BoundTo(last, kSnmpPort)), script_(std::move(script)) {
    if (!socket_.valid()) {
        error_ = "cannot listen on 127.0.0." + std::to_string(last) + ":161 (socket error " +
                 std::to_string(os::LastError()) + ")";
        return;
    }
    thread_ = std::thread([this] { Run(); });
}

ScriptedAgent::~ScriptedAgent() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::vector<AgentRequest> ScriptedAgent::Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void ScriptedAgent::SendFrom(AnswerFrom from, const Bytes& bytes, const AgentRequest& to) {
    SockAddr16 dest = Ipv4(127, 0, 0, 1, to.from_port);
    dest.set_addr_net(to.from_net);
    Socket other;
    if (from == AnswerFrom::kOtherPort) other = BoundTo(last_, 0);
    if (from == AnswerFrom::kOtherAddress) other = BoundTo(static_cast<uint8_t>(last_ + 1), 0);
    const NVX_SOCKET s = from == AnswerFrom::kAgentPort ? socket_.get() : other.get();
    if (s == NVX_INVALID_SOCKET) return;
    os::SendTo(s, bytes.data(), static_cast<int>(bytes.size()), 0, dest.sa(), sizeof dest.bytes);
}

void ScriptedAgent::Run() {
    for (int index = 0; !stop_;) {
        if (!WaitReadable(socket_.get(), 20)) continue;
        uint8_t buf[2048];
        SockAddr16 from;
        int len = sizeof from.bytes;
        const int n = os::RecvFrom(socket_.get(), buf, sizeof buf, 0, from.sa(), &len);
        if (n < 0) continue;
        AgentRequest r;
        r.bytes.assign(buf, buf + n);
        r.from_net = from.addr_net();
        r.from_port = NVX_ntohs(from.port_net());
        r.at = std::chrono::steady_clock::now();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(r);
        }
        if (!script_) continue;
        for (const AgentAnswer& a : script_(index, r)) {
            std::this_thread::sleep_until(r.at + std::chrono::milliseconds(a.delay_ms));
            SendFrom(a.from, a.bytes, r);
        }
        ++index;
    }
}

}  // namespace nvx::test
