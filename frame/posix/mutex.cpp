// One pthread mutex per lock. Locks are never taken twice by one thread, so the
// default (non-recursive) kind serves.
#include <pthread.h>

#include "frame/alloc.h"
#include "frame/platform.h"

namespace nvx::os {

struct Mutex {
    pthread_mutex_t native;
};

Mutex* NewMutex() {
    Mutex* m = New<Mutex>();
    if (!m) return nullptr;
    if (pthread_mutex_init(&m->native, nullptr) != 0) {
        Delete(m);
        return nullptr;
    }
    return m;
}

void DeleteMutex(Mutex* m) {
    if (!m) return;
    pthread_mutex_destroy(&m->native);
    Delete(m);
}

void LockMutex(Mutex* m) {
    if (m) pthread_mutex_lock(&m->native);
}

void UnlockMutex(Mutex* m) {
    if (m) pthread_mutex_unlock(&m->native);
}

}  // namespace nvx::os
