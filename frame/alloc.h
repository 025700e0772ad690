// Every allocation of the library goes through here, so that tests can make the n-th
// one fail and run each clean-up path.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace nvx {

// Null when memory ran out (or when a test made this allocation fail).
void* Allocate(size_t size);
void Release(void* p);

template <typename T, typename... Args>
T* New(Args&&... args) {
    void* p = Allocate(sizeof(T));
    return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}

template <typename T>
void Delete(T* p) {
    if (p) {
        p->~T();
        Release(p);
    }
}

// Copies a text into a new allocation; null for a null text or no memory.
char* DuplicateText(const char* text);

namespace testing {
// Makes the n-th allocation from now fail (1 = the next one); 0 switches it off.
void FailAllocation(long n);
// Allocations made since the last FailAllocation call.
long AllocationCount();
}  // namespace testing

}  // namespace nvx
