// What the floods through the shared port share: numbered payloads whose checksum
// shows a cut or altered datagram, and reader threads that are stopped and joined on
// every way out of a test, failed assertions included.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace nvx::sptest {

// FNV-1a over n bytes.
inline uint32_t Fnv(const uint8_t* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

// Four bytes, most significant first.
inline void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

inline uint32_t Get32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Sets stop and joins the threads when it goes out of scope.
struct Joiner {
    std::atomic<bool>& stop;
    std::vector<std::thread>& threads;
    ~Joiner() {
        stop = true;
        for (std::thread& t : threads) {
            if (t.joinable()) t.join();
        }
    }
};

}  // namespace nvx::sptest
