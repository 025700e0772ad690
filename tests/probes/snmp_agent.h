// A scripted SNMP agent for the probe tests: a UDP socket on port 161 of a loopback
// address that records every request and answers as a test scripts. Built on the
// platform contract, so the same agent serves every platform.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/net.h"

namespace nvx::test {

using Bytes = std::vector<uint8_t>;

struct AgentRequest {
    Bytes bytes;
    uint32_t from_net = 0;
    uint16_t from_port = 0;  // host order
    std::chrono::steady_clock::time_point at;
};

// Where a scripted answer is sent from: the agent's socket, another port of the
// agent's address, or the next loopback address.
enum class AnswerFrom { kAgentPort, kOtherPort, kOtherAddress };

struct AgentAnswer {
    int delay_ms;  // after the request arrived
    Bytes bytes;
    AnswerFrom from = AnswerFrom::kAgentPort;
};

// An SNMP GetResponse with the error status (2: noSuchName) and index 1, the one
// binding of the request echoed.
Bytes SnmpErrorResponse(const std::string& community, uint8_t error_status);
// The noSuchName answer of community "public", delay_ms after the request.
std::vector<AgentAnswer> ErrorAnswer(int delay_ms, AnswerFrom from = AnswerFrom::kAgentPort);
// The request the probe sends with the community; empty when it cannot be built.
Bytes GetNextRequest(const char* community);
// _NVX_snmpping of the target on a UDP socket of its own, closed again; -2 when no
// socket opens.
int SnmpPingOnce(const char* target, const char* community, int tries, uint32_t timeout_ms,
                 uint32_t* elapsed);

// An agent on 127.0.0.<last>:161 that answers as script says (nothing when it is
// null). Port 161 needs root on Linux; error() tells when it could not listen.
class ScriptedAgent {
  public:
    using Script = std::function<std::vector<AgentAnswer>(int index, const AgentRequest&)>;
    explicit ScriptedAgent(Script script, uint8_t last = 1);
    ~ScriptedAgent();
    ScriptedAgent(const ScriptedAgent&) = delete;
    ScriptedAgent& operator=(const ScriptedAgent&) = delete;
    // Why it could not listen, or "".
    const std::string& error() const { return error_; }
    std::vector<AgentRequest> Requests();

  private:
    void Run();
    void SendFrom(AnswerFrom from, const Bytes& bytes, const AgentRequest& to);
    uint8_t last_;
    Socket socket_;
    std::string error_;
    Script script_;
    std::mutex mutex_;
    std::vector<AgentRequest> requests_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace nvx::test
