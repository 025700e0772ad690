// Capturing the Ethernet frames that arrive at an interface inside a test's network
// namespace (Linux only, needs root).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/posix_netns.h"

namespace nvx::test {

struct CapturedFrame {
    uint8_t dst_mac[6];
    uint8_t src_mac[6];
    uint16_t ethertype;            // host byte order
    std::vector<uint8_t> payload;  // after the Ethernet header
};

// An IPv4 UDP datagram read from a frame.
struct UdpDatagram {
    uint8_t src_addr[4];
    uint8_t dst_addr[4];
    uint16_t src_port;  // host byte order
    uint16_t dst_port;
    std::vector<uint8_t> data;
};
// False when the frame holds no whole IPv4 UDP datagram.
bool ReadUdpDatagram(const CapturedFrame& frame, UdpDatagram* out);

class FrameCapture {
  public:
    // Captures the frames that interface ifname of ns receives; null on failure.
    static std::unique_ptr<FrameCapture> Open(const Netns& ns, const std::string& ifname);
    ~FrameCapture();
    FrameCapture(const FrameCapture&) = delete;
    FrameCapture& operator=(const FrameCapture&) = delete;

    // Waits up to timeout_ms for a received frame that match accepts; true with it
    // in *out. Frames that match refuses are dropped.
    bool WaitFor(const std::function<bool(const CapturedFrame&)>& match, int timeout_ms,
                 CapturedFrame* out);

  private:
    explicit FrameCapture(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace nvx::test
