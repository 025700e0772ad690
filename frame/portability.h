// Threads, locks, clock, sleep and bounded text operations for the portable code.
// Thin shims over the platform contract with the exact results callers rely on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/platform.h"

namespace nvx {

using ThreadHandle = os::Thread*;
using ThreadRoutine = os::ThreadRoutine;
using Lock = os::Mutex;

// A negative count returns at once; 0 yields the time slice.
void SleepMs(int32_t ms);
// Milliseconds since an arbitrary start, wrapping at 2^32; subtract unsigned.
uint32_t GetTickMs();
// Microseconds since an arbitrary start; 64 bits, so differences need no care.
uint64_t GetMonotonicUs();
// 0 with the handle in *slot, or -1 with *slot null. reserved is unused (pass 0).
int StartThread(ThreadHandle* slot, ThreadRoutine routine, void* arg, int32_t reserved);
// 0 once the thread ended (exit code in *exit_code, handle released), -1 on failure.
int JoinThread(uint32_t* exit_code, ThreadHandle thread);
// 0 with a new lock in *slot, or -1 with *slot unchanged.
int CreateLock(Lock** slot);
void EnterLock(Lock* lock);
void LeaveLock(Lock* lock);
void DestroyLock(Lock* lock);

// The rules the compiler checks BoundedFormat's formats against: those of the engine
// the build prints with (the Windows build names mingw's C99 one in its platform.cmake,
// where the compiler would otherwise assume msvcrt's).
#ifndef NVX_PRINTF_RULES
#define NVX_PRINTF_RULES printf
#endif

// printf into buf, at most size - 1 characters and a terminator; size 0 writes nothing.
void BoundedFormat(char* buf, size_t size, const char* format, ...)
    __attribute__((format(NVX_PRINTF_RULES, 3, 4)));
// Copies at most size - 1 characters, zero-fills the rest, terminates; size 0 writes
// nothing. Returns dst.
char* BoundedCopy(char* dst, const char* src, size_t size);

// Holds a lock for a scope.
class LockGuard {
  public:
    explicit LockGuard(Lock* lock) : lock_(lock) { EnterLock(lock_); }
    ~LockGuard() { LeaveLock(lock_); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

  private:
    Lock* lock_;
};

}  // namespace nvx
