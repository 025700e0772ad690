#include "frame/portability.h"

#include <cstdarg>
#include <cstdio>

namespace nvx {

void SleepMs(int32_t ms) {
    if (ms < 0) return;
    os::Sleep(static_cast<uint32_t>(ms));
}

uint32_t GetTickMs() {
    return os::TickMs();
}

uint64_t GetMonotonicUs() {
    return os::MonotonicUs();
}

int StartThread(ThreadHandle* slot, ThreadRoutine routine, void* arg, int32_t /*reserved*/) {
    if (!slot) return -1;
    *slot = nullptr;
    if (!routine) return -1;
    return os::StartThread(slot, routine, arg) == 0 && *slot ? 0 : -1;
}

int JoinThread(uint32_t* exit_code, ThreadHandle thread) {
    if (!exit_code || !thread) return -1;
    return os::JoinThread(exit_code, thread);
}

int CreateLock(Lock** slot) {
    if (!slot) return -1;
    Lock* lock = os::NewMutex();
    if (!lock) return -1;
    *slot = lock;
    return 0;
}

void EnterLock(Lock* lock) {
    if (lock) os::LockMutex(lock);
}

void LeaveLock(Lock* lock) {
    if (lock) os::UnlockMutex(lock);
}

void DestroyLock(Lock* lock) {
    if (lock) os::DeleteMutex(lock);
}

void BoundedFormat(char* buf, size_t size, const char* format, ...) {
    if (!buf || size == 0) return;
    if (!format) {
        buf[0] = '\0';
        return;
    }
    va_list args;
    va_start(args, format);
    // A negative result is an encoding error: leave an empty text rather than
    // whatever the formatter wrote before it gave up.
    if (std::vsnprintf(buf, size, format, args) < 0) buf[0] = '\0';
    va_end(args);
}

char* BoundedCopy(char* dst, const char* src, size_t size) {
    if (!dst || size == 0) return dst;
    size_t i = 0;
    if (src) {
        for (; i + 1 < size && src[i] != '\0'; ++i) dst[i] = src[i];
    }
    for (; i + 1 < size; ++i) dst[i] = '\0';
    dst[size - 1] = '\0';
    return dst;
}

}  // namespace nvx
