// A stand-in IPX device for the probe tests: a plain UDP socket on 127.0.0.1 at the
// diagnostic socket number, which sees the IPX-over-UDP frames as they arrive and
// answers with frames that a test scripts.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "addressing/sockaddr16.h"
#include "support/net.h"

namespace nvx::test {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kDiagSocket = 0x0456;

struct ReceivedFrame {
    Bytes bytes;
    SockAddr16 udp_sender;
    std::chrono::steady_clock::time_point at;
};

// A datagram to send back to the prober's UDP address.
struct ScriptedReply {
    int delay_ms;
    Bytes datagram;
    bool from_second_socket = false;  // from another UDP port of 127.0.0.1
};

// A family 6 socket address: network, node 00 00 a.b.c.d (or any six bytes), socket.
SockAddr16 IpxAddress(uint32_t network, const uint8_t (&node)[6], uint16_t socket_number);
// A frame from source to dest carrying payload.
Bytes IpxFrame(const SockAddr16& source, const SockAddr16& dest, const Bytes& payload);
// The family 6 address named by the source fields of a received frame.
SockAddr16 FrameSource(const Bytes& frame);

class IpxResponder {
  public:
    using Script = std::function<std::vector<ScriptedReply>(int index, const ReceivedFrame&)>;
    // Binds 127.0.0.1:1110; ok() is false when the port is taken.
    explicit IpxResponder(Script script = nullptr);
    ~IpxResponder();
    IpxResponder(const IpxResponder&) = delete;
    IpxResponder& operator=(const IpxResponder&) = delete;

    bool ok() const { return socket_.valid() && second_.valid(); }
    std::vector<ReceivedFrame> Frames();

  private:
    void Run();
    Socket socket_;
    Socket second_;
    Script script_;
    std::mutex mutex_;
    std::vector<ReceivedFrame> frames_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace nvx::test
