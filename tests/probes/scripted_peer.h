// A scripted UDP peer for the probe tests: a socket on a loopback address and port
// that records every datagram it receives and answers as the test scripts. Built on
// the platform contract, so that the same peer serves every platform.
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

// A datagram as the peer received it.
struct Arrival {
    Bytes bytes;
    SockAddr16 from;
    std::chrono::steady_clock::time_point at;
};

// Where an answer is sent from: the peer's own socket, another port of its address,
// or the next loopback address.
enum class AnswerFrom { kPeerPort, kOtherPort, kOtherAddress };

// A datagram to send back to the sender of an arrival.
struct Answer {
    int delay_ms;  // after the arrival
    Bytes bytes;
    AnswerFrom from = AnswerFrom::kPeerPort;
};

class ScriptedPeer {
  public:
    // The answers to the index-th arrival (counting from 0); none when it is null.
    using Script = std::function<std::vector<Answer>(int index, const Arrival&)>;
    // Listens on 127.0.0.<last>:<port>; error() tells when it cannot.
    ScriptedPeer(uint8_t last, uint16_t port, Script script);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // Why it could not listen, or "".
    const std::string& error() const { return error_; }
    std::vector<Arrival> Arrivals();

  private:
    void Run();
    void Send(const Answer& answer, const Arrival& to);
    uint8_t last_;
    Socket socket_;
    std::string error_;
    Script script_;
    std::mutex mutex_;
    std::vector<Arrival> arrivals_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace nvx::test
