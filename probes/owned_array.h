// A fixed-size array of plain records taken from the library's allocator, released
// with its owner. Elements start value-initialised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "frame/alloc.h"

namespace nvx {

template <typename T>
class OwnedArray {
    static_assert(std::is_trivially_destructible_v<T>);

  public:
    OwnedArray() = default;
    ~OwnedArray() { Release(items_); }
    OwnedArray(const OwnedArray&) = delete;
    OwnedArray& operator=(const OwnedArray&) = delete;

    // False when out of memory (or the size overflows); the array is then empty.
    bool Make(size_t count) {
        Release(items_);
        items_ = nullptr;
        size_ = 0;
        if (count > SIZE_MAX / sizeof(T)) return false;
        void* p = Allocate(count == 0 ? 1 : count * sizeof(T));
        if (!p) return false;
        items_ = static_cast<T*>(p);
        for (size_t i = 0; i < count; ++i) new (items_ + i) T{};
        size_ = count;
        return true;
    }
    T& operator[](size_t i) { return items_[i]; }
    const T& operator[](size_t i) const { return items_[i]; }
    size_t size() const { return size_; }

  private:
    T* items_ = nullptr;
    size_t size_ = 0;
};

}  // namespace nvx
