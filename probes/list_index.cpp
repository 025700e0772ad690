#include "probes/list_index.h"

namespace nvx {

bool TargetIndex::Make(size_t keys) {
    size_t size = 16;
    while (size < keys * 2) size *= 2;
    if (!slots_.Make(size)) return false;
    for (size_t i = 0; i < size; ++i) slots_[i].head = -1;
    mask_ = size - 1;
    return true;
}

size_t TargetIndex::Home(uint64_t key) const {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
}

void TargetIndex::Add(uint64_t key, int32_t target, int32_t* next_same) {
    for (size_t i = Home(key);; i = (i + 1) & mask_) {
        Slot& slot = slots_[i];
        if (slot.head < 0 || slot.key == key) {
            *next_same = slot.head;
            slot.key = key;
            slot.head = target;
            return;
        }
    }
}

int32_t TargetIndex::Find(uint64_t key) const {
    if (slots_.size() == 0) return -1;
    for (size_t i = Home(key);; i = (i + 1) & mask_) {
        const Slot& slot = slots_[i];
        if (slot.head < 0) return -1;
        if (slot.key == key) return slot.head;
    }
}

}  // namespace nvx
