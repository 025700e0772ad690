// The far end of a stream connection in a process of its own: it connects to a
// listener of the test on 127.0.0.1 and plays a script of sends, pauses and a reset,
// then exits. The test's process sees only a real peer on a real socket.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace nvx::hardening {

struct PeerStep {
    enum Kind { kSend, kPause, kReset, kClose } kind;
    std::string bytes;  // kSend
    int ms = 0;         // kPause
};

inline PeerStep Send(std::string bytes) {
    return {PeerStep::kSend, std::move(bytes), 0};
}
inline PeerStep Pause(int ms) {
    return {PeerStep::kPause, {}, ms};
}
inline PeerStep Reset() {
    return {PeerStep::kReset, {}, 0};
}
inline PeerStep Close() {
    return {PeerStep::kClose, {}, 0};
}

class ForkedPeer {
  public:
    // Starts the peer; ok() tells whether the process runs.
    ForkedPeer(uint16_t port, std::vector<PeerStep> script);
    // Kills the peer, wherever its script is.
    ~ForkedPeer();
    ForkedPeer(const ForkedPeer&) = delete;
    ForkedPeer& operator=(const ForkedPeer&) = delete;

    bool ok() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

}  // namespace nvx::hardening
