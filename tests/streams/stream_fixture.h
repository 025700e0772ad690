// A started library, a loopback connection and a stream context over its near end.
// The peer is declared first so that the context is released before the sockets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "nvx.h"
#include "stream_peer.h"
#include "streams/stream_record.h"
#include "support/started_library.h"

namespace nvx::test {

// Every receive and send of a stream goes through its fill and drain operations, so
// wrapping those counts the stream's socket traffic without touching the socket.
struct Traffic {
    static inline int fills = 0;
    static inline std::vector<uint64_t> drains;  // pending bytes at each drain

    static void Watch(SocketStream* stream);
    static void Clear() {
        fills = 0;
        drains.clear();
    }
};

class StreamTest : public StartedLibraryTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Opens the context over the near end; the test fails when it cannot.
    void Open(int32_t read_size = 4096, int32_t write_size = 4096);

    Peer peer_;
    StreamContext* context_ = nullptr;
    SocketStream* read_ = nullptr;
    SocketStream* write_ = nullptr;
    char** params_ = nullptr;
};

}  // namespace nvx::test
