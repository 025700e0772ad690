// Which open sockets belong to the IPX layer, and the packet type of each. Every
// socket call asks; while no IPX socket is open the answer is one relaxed load, and
// otherwise a look-up that takes no lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "nvx.h"

namespace nvx::ipx {

namespace detail {
extern std::atomic<int> g_live;  // IPX sockets open now
bool Lookup(NVX_SOCKET s, uint8_t* packet_type);
}  // namespace detail

// True for a socket the IPX layer opened and has not closed.
inline bool IsIpxSocket(NVX_SOCKET s) {
    return detail::g_live.load(std::memory_order_relaxed) != 0 && detail::Lookup(s, nullptr);
}
// The socket's packet type; false for a socket that is no IPX socket.
inline bool PacketTypeOf(NVX_SOCKET s, uint8_t* packet_type) {
    return detail::g_live.load(std::memory_order_relaxed) != 0 && detail::Lookup(s, packet_type);
}

// Adds a socket; false when the table is full.
bool Remember(NVX_SOCKET s, uint8_t packet_type);
// Removes a socket (nothing happens for one that is not held).
void Forget(NVX_SOCKET s);
// Removes every socket: after the last clean-up handles may be reused by the host.
void ForgetAll();
// How many sockets the table holds at most.
int Capacity();

}  // namespace nvx::ipx
