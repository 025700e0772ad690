// Placeholder targets (0.0.0.0 and 192.0.0.192 with a MAC address) are probed one at
// a time on a thread of their own, each with a socket of its own, since every send
// to one runs the host's commands under the library lock: the rest of the list goes
// on meanwhile.
#pragma once

#include <atomic>
#include <cstdint>

#include "frame/portability.h"
#include "probes/list_run.h"
#include "probes/list_target.h"
#include "probes/owned_array.h"

namespace nvx {

class PlaceholderProbes {
  public:
    explicit PlaceholderProbes(const ListRun& run) : run_(run) {}
    ~PlaceholderProbes();
    PlaceholderProbes(const PlaceholderProbes&) = delete;
    PlaceholderProbes& operator=(const PlaceholderProbes&) = delete;

    // Takes the placeholder targets of the list that have a way and starts their
    // thread (or, when no thread can be had, probes them in Finish); fallback (or
    // kNone) is tried on those that way left silent. A stop ends the probe under
    // way within kExchangeStopCheckMs. False when out of memory.
    bool Start(const OwnedArray<ListTarget>& targets, ProbeWay way, ProbeWay fallback);
    bool Pending() const { return delivered_ < count_; }
    // Hands each result finished since the last call to report, on the caller's thread.
    template <typename Report>
    void Deliver(Report report) {
        const int32_t ready = produced_.load(std::memory_order_acquire);
        for (; delivered_ < ready; ++delivered_) report(order_[delivered_]);
    }
    // Ends the thread (stopping it between targets when stop is set) and delivers the
    // rest; targets never probed get NVX_PROBE_STOPPED without a report.
    template <typename Report>
    void Finish(Report report) {
        Join();
        Deliver(report);
        for (int32_t k = probed_; k < count_; ++k) {
            run_.results[order_[k]].status = NVX_PROBE_STOPPED;
            run_.results[order_[k]].probe = NVX_PROBE_NONE;
        }
        delivered_ = count_;
    }

  private:
    static uint32_t Thread(void* self);
    void ProbeAll();
    void Join();
    const ListRun& run_;
    ProbeWay way_ = ProbeWay::kNone;
    ProbeWay fallback_ = ProbeWay::kNone;
    OwnedArray<int32_t> order_;
    int32_t count_ = 0;
    int32_t probed_ = 0;
    int32_t delivered_ = 0;
    std::atomic<int32_t> produced_{0};
    ThreadHandle thread_ = nullptr;
    bool inline_ = false;
};

}  // namespace nvx
