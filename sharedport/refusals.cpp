#include "sharedport/refusals.h"

namespace nvx {

int Refusals::SlotOf(uint16_t port_net) {
    return static_cast<int>((port_net * 0x9E37u >> 4) % kSlots);
}

// Unsigned difference: right across a wrap of the tick count.
bool Refusals::Fresh(const Slot& s, uint32_t now_ms, uint32_t period_ms) {
    return s.used && now_ms - s.at_ms < period_ms;
}

bool Refusals::Recent(uint16_t port_net, uint32_t now_ms, uint32_t period_ms) {
    std::lock_guard<std::mutex> hold(lock_);
    const Slot& s = slots_[SlotOf(port_net)];
    return s.port_net == port_net && Fresh(s, now_ms, period_ms);
}

void Refusals::Refuse(uint16_t port_net, uint32_t now_ms) {
    std::lock_guard<std::mutex> hold(lock_);
    slots_[SlotOf(port_net)] = Slot{true, port_net, now_ms};
}

void Refusals::Expire(uint32_t now_ms, uint32_t period_ms) {
    std::lock_guard<std::mutex> hold(lock_);
    for (Slot& s : slots_) {
        if (!Fresh(s, now_ms, period_ms)) s.used = false;
    }
}

}  // namespace nvx
