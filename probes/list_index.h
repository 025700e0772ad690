// Finds the targets a reply comes from in constant time: an open-addressing hash
// table from a sender key (IPv4 address, or IPX node) to the first target with that
// key; further targets with the same key are chained through ListTarget::next_same.
#pragma once

#include <cstddef>
#include <cstdint>

#include "probes/owned_array.h"

namespace nvx {

class TargetIndex {
  public:
    // Room for keys distinct keys, at most half full. False when out of memory.
    bool Make(size_t keys);
    // Chains target in front of the targets already under key.
    void Add(uint64_t key, int32_t target, int32_t* next_same);
    // The first target under key, or -1.
    int32_t Find(uint64_t key) const;

  private:
    struct Slot {
        uint64_t key;
        int32_t head;  // -1: free
    };
    size_t Home(uint64_t key) const;
    OwnedArray<Slot> slots_;
    size_t mask_ = 0;
};

}  // namespace nvx
