// Threads through the C runtime's _beginthreadex, so that the runtime's per-thread
// state is set up and released with the thread.
#include <process.h>

#include "frame/alloc.h"
#include "frame/win32/winsys.h"

namespace nvx::os {

struct Thread {
    HANDLE handle;
};

namespace {

struct Start {
    ThreadRoutine routine;
    void* arg;
};

unsigned __stdcall Trampoline(void* p) {
    const Start start = *static_cast<Start*>(p);
    Delete(static_cast<Start*>(p));
    return start.routine(start.arg);
}

}  // namespace

int StartThread(Thread** out, ThreadRoutine routine, void* arg) {
    if (!out) return -1;
    *out = nullptr;
    if (!routine) return -1;
    auto* thread = New<Thread>(Thread{nullptr});
    auto* start = New<Start>(Start{routine, arg});
    if (!thread || !start) {
        Delete(thread);
        Delete(start);
        return -1;
    }
    // _beginthreadex reports failure as 0, not as -1 like _beginthread.
    const uintptr_t handle = _beginthreadex(nullptr, 0, Trampoline, start, 0, nullptr);
    if (handle == 0) {
        Delete(thread);
        Delete(start);
        return -1;
    }
    thread->handle = reinterpret_cast<HANDLE>(handle);
    *out = thread;
    return 0;
}

int JoinThread(uint32_t* exit_code, Thread* t) {
    if (!t) return -1;
    DWORD code = 0;
    if (!GetExitCodeThread(t->handle, &code)) return -1;
    // A running thread reports the still-active code (259). Once the wait has seen
    // the thread end, the code read is its own, even a routine's own 259: reading
    // again in a loop would never end for such a routine.
    if (code == STILL_ACTIVE) {
        if (WaitForSingleObject(t->handle, INFINITE) != WAIT_OBJECT_0) return -1;
        if (!GetExitCodeThread(t->handle, &code)) return -1;
    }
    if (exit_code) *exit_code = code;
    CloseHandle(t->handle);
    Delete(t);
    return 0;
}

int ProcessorCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

}  // namespace nvx::os
