// An open-addressing table (linear probing, deletion by moving later entries back,
// so no tombstones pile up). Writers are few and take a lock; readers take none and
// instead read a version that writers make odd while they change the table,
// repeating the look-up when it moved underneath them.
#include "ipxudp/ipx_table.h"

#include <cstddef>
#include <thread>

#include "frame/spin_lock.h"

namespace nvx::ipx {
namespace detail {
std::atomic<int> g_live{0};
}  // namespace detail

namespace {

constexpr size_t kSlots = 1024;  // a power of two
constexpr size_t kMask = kSlots - 1;
// At most half full, so that probe sequences stay short.
constexpr int kMaxLive = static_cast<int>(kSlots / 2);
// Slots hold the handle plus one, so that the zero every slot starts with means
// empty without any initialisation at start-up (the invalid handle is never held).
constexpr NVX_SOCKET kEmpty = 0;

std::atomic<NVX_SOCKET> g_handles[kSlots];
std::atomic<uint8_t> g_types[kSlots];
std::atomic<uint32_t> g_version{0};
SpinLock g_writers;

NVX_SOCKET Held(NVX_SOCKET s) {
    return s + 1;
}

// Home slot of a held value. Handles are small numbers (descriptors) or multiples
// of 4 (Windows): multiplying mixes them into the top bits.
size_t Home(NVX_SOCKET held) {
    const uint64_t x = static_cast<uint64_t>(held) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(x >> 54) & kMask;
}

// A change to the table between BeginWrite and EndWrite. Slots are stored with
// release and loaded with acquire: a reader that sees any slot of a change also
// sees the odd version that began it, and repeats its look-up.
void BeginWrite() {
    g_version.fetch_add(1, std::memory_order_relaxed);
}
void EndWrite() {
    g_version.fetch_add(1, std::memory_order_release);
}

void Put(size_t i, NVX_SOCKET s, uint8_t type) {
    g_types[i].store(type, std::memory_order_release);
    g_handles[i].store(s, std::memory_order_release);
}

// Slot of a held value, or kSlots. Callers hold the writers' lock.
size_t SlotOf(NVX_SOCKET s) {
    for (size_t i = Home(s), n = 0; n < kSlots; i = (i + 1) & kMask, ++n) {
        const NVX_SOCKET h = g_handles[i].load(std::memory_order_relaxed);
        if (h == s) return i;
        if (h == kEmpty) break;
    }
    return kSlots;
}

// True when home lies cyclically in (hole, j]: the entry at j may not move to hole.
bool StaysPut(size_t home, size_t hole, size_t j) {
    return hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
}

void RemoveAt(size_t hole) {
    for (size_t j = (hole + 1) & kMask;; j = (j + 1) & kMask) {
        const NVX_SOCKET h = g_handles[j].load(std::memory_order_relaxed);
        if (h == kEmpty) break;
        if (StaysPut(Home(h), hole, j)) continue;
        Put(hole, h, g_types[j].load(std::memory_order_relaxed));
        hole = j;
    }
    g_handles[hole].store(kEmpty, std::memory_order_release);
}

}  // namespace

namespace detail {

bool Lookup(NVX_SOCKET socket, uint8_t* packet_type) {
    const NVX_SOCKET s = Held(socket);
    for (;;) {
        const uint32_t before = g_version.load(std::memory_order_acquire);
        if (before & 1) {
            std::this_thread::yield();
            continue;
        }
        bool found = false;
        uint8_t type = 0;
        for (size_t i = Home(s), n = 0; n < kSlots; i = (i + 1) & kMask, ++n) {
            const NVX_SOCKET h = g_handles[i].load(std::memory_order_acquire);
            if (h == kEmpty) break;
            if (h == s) {
                found = true;
                type = g_types[i].load(std::memory_order_acquire);
                break;
            }
        }
        // The acquire loads above keep this one behind them.
        if (g_version.load(std::memory_order_relaxed) != before) continue;
        if (found && packet_type) *packet_type = type;
        return found;
    }
}

}  // namespace detail

bool Remember(NVX_SOCKET socket, uint8_t packet_type) {
    if (socket == NVX_INVALID_SOCKET) return false;
    const NVX_SOCKET s = Held(socket);
    SpinGuard guard(g_writers);
    const size_t held = SlotOf(s);
    if (held != kSlots) {  // a handle the host reused without our close: take it over
        g_types[held].store(packet_type, std::memory_order_release);
        return true;
    }
    if (detail::g_live.load(std::memory_order_relaxed) >= kMaxLive) return false;
    size_t i = Home(s);
    while (g_handles[i].load(std::memory_order_relaxed) != kEmpty) i = (i + 1) & kMask;
    BeginWrite();
    Put(i, s, packet_type);
    EndWrite();
    detail::g_live.fetch_add(1, std::memory_order_release);
    return true;
}

void Forget(NVX_SOCKET socket) {
    SpinGuard guard(g_writers);
    const size_t i = SlotOf(Held(socket));
    if (i == kSlots) return;
    BeginWrite();
    RemoveAt(i);
    EndWrite();
    detail::g_live.fetch_sub(1, std::memory_order_release);
}

void ForgetAll() {
    SpinGuard guard(g_writers);
    BeginWrite();
    for (auto& h : g_handles) h.store(kEmpty, std::memory_order_release);
    EndWrite();
    detail::g_live.store(0, std::memory_order_release);
}

int Capacity() {
    return kMaxLive;
}

}  // namespace nvx::ipx
