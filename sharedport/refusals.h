// Senders whose claim the system refused lately (a register, a relay header), so that
// a flood of them costs one question per sender and period: a bounded table keyed by
// the sender's port, each refusal forgotten once a period has passed.
#pragma once

#include <cstdint>
#include <mutex>

namespace nvx {

class Refusals {
  public:
    // Slots: a sender that shares one with another may be asked about again sooner.
    static constexpr int kSlots = 1024;

    // Whether the sender (port, network byte order) was refused less than period_ms ago.
    bool Recent(uint16_t port_net, uint32_t now_ms, uint32_t period_ms);
    void Refuse(uint16_t port_net, uint32_t now_ms);
    // Forgets every refusal older than the period; the periodic check calls it, so
    // that no refusal grows old enough for its elapsed time to wrap.
    void Expire(uint32_t now_ms, uint32_t period_ms);

  private:
    struct Slot {
        bool used = false;
        uint16_t port_net = 0;
        uint32_t at_ms = 0;
    };
    static int SlotOf(uint16_t port_net);
    static bool Fresh(const Slot& s, uint32_t now_ms, uint32_t period_ms);

    std::mutex lock_;  // receivers of one binding may ask at once
    Slot slots_[kSlots];
};

}  // namespace nvx
