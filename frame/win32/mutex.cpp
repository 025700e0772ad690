// Locks are critical sections: never re-entered by the library, taken and released
// by one thread.
#include "frame/alloc.h"
#include "frame/win32/winsys.h"

namespace nvx::os {

struct Mutex {
    CRITICAL_SECTION section;
};

Mutex* NewMutex() {
    auto* m = New<Mutex>();
    if (m) InitializeCriticalSection(&m->section);
    return m;
}

void DeleteMutex(Mutex* m) {
    if (!m) return;
    DeleteCriticalSection(&m->section);
    Delete(m);
}

void LockMutex(Mutex* m) {
    EnterCriticalSection(&m->section);
}

void UnlockMutex(Mutex* m) {
    LeaveCriticalSection(&m->section);
}

}  // namespace nvx::os
