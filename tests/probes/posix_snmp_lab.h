// SNMP peers for the probe tests, for use inside a network namespace the test made
// for itself, where port 161 of 127.0.0.1 is free: a scripted agent that records
// every request, and the system's own snmpd run with a throw-away configuration.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nvx::test {

using Bytes = std::vector<uint8_t>;

inline constexpr char kSnmpdProgram[] = "/usr/sbin/snmpd";

struct AgentRequest {
    Bytes bytes;
    uint32_t from_net = 0;
    uint16_t from_port = 0;  // host order
    std::chrono::steady_clock::time_point at;
};

// Where a scripted answer is sent from.
enum class AnswerFrom { kAgentPort, kOtherPort, kOtherAddress };

struct AgentAnswer {
    int delay_ms;  // after the request arrived
    Bytes bytes;
    AnswerFrom from = AnswerFrom::kAgentPort;
};

// An SNMP GetResponse with the error status (2: noSuchName) and index 1, the one
// binding of the request echoed.
Bytes SnmpErrorResponse(const std::string& community, uint8_t error_status);

// An agent on 127.0.0.1:161 that answers as script says (nothing when it is null).
class ScriptedAgent {
  public:
    using Script = std::function<std::vector<AgentAnswer>(int index, const AgentRequest&)>;
    explicit ScriptedAgent(Script script);
    ~ScriptedAgent();
    ScriptedAgent(const ScriptedAgent&) = delete;
    ScriptedAgent& operator=(const ScriptedAgent&) = delete;
    // Why it could not listen, or "".
    const std::string& error() const { return error_; }
    std::vector<AgentRequest> Requests();

  private:
    void Run();
    int fd_ = -1;
    std::string error_;
    Script script_;
    std::mutex mutex_;
    std::vector<AgentRequest> requests_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The system's snmpd on 127.0.0.1:161 with read community "public", its
// configuration, state and log in a temporary folder; stopped by the destructor
// and killed with its starter should that die first.
class Snmpd {
  public:
    Snmpd();
    ~Snmpd();
    Snmpd(const Snmpd&) = delete;
    Snmpd& operator=(const Snmpd&) = delete;
    // Why it is not serving, or "".
    const std::string& error() const { return error_; }

  private:
    std::string dir_;
    pid_t pid_ = -1;
    std::string error_;
};

}  // namespace nvx::test
