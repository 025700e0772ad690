// The far end of a loopback TCP connection whose near end a stream wraps. The test
// drives it: sends, pauses, urgent data, an orderly close or a reset. Built on the
// library's own socket wrappers (the library must be started); every wait is bounded.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "nvx.h"
#include "support/net.h"

namespace nvx::test {

inline constexpr int kPeerWaitMs = 5000;

class Peer {
  public:
    Peer() = default;
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Connects a fresh loopback pair: the near end is returned for the stream, the
    // far end kept here. NVX_INVALID_SOCKET on failure.
    NVX_SOCKET Connect();
    NVX_SOCKET near_end() const { return pair_.client.get(); }

    bool Send(std::string_view data);
    bool SendUrgent(char byte);
    void Close();  // orderly: the stream sees the end of the data
    void Reset();  // linger 0: the stream's socket sees a connection reset

    // Up to n bytes, waiting at most timeout_ms for them; fewer at a time-out or end.
    std::string Receive(size_t n, int timeout_ms = kPeerWaitMs);
    // True when no byte arrives within ms.
    bool Quiet(int ms);

    // Waits until the near end is readable / has urgent data or an error pending.
    bool NearReadable(int timeout_ms = kPeerWaitMs);
    bool NearHasException(int timeout_ms = kPeerWaitMs);
    // Waits until the near end has taken in the reset that Reset() sent.
    bool NearSawReset(int timeout_ms = kPeerWaitMs);
    // Bytes waiting unread at the near end.
    int NearPending();

    // Shrinks the near end's send and the far end's receive buffer, so that a long
    // send blocks early.
    void SmallBuffers(int bytes);
    NVX_SOCKET far_end() const { return pair_.server.get(); }

  private:
    TcpPair pair_;
};

// Reads everything the far end receives on a thread of its own, so that the stream
// never blocks on a full connection, and hands it out piece by piece.
class Collector {
  public:
    explicit Collector(Peer* peer);
    ~Collector();
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    // Everything received before the next sentinel byte, which is removed; false when
    // it did not come within timeout_ms.
    bool TakeUntil(char sentinel, std::string* out, int timeout_ms = kPeerWaitMs);

  private:
    void Run(NVX_SOCKET s);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string data_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace nvx::test
