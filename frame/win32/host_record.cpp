// Host record storage for portable callers of the look-up wrappers.
#include "frame/win32/winsys.h"

namespace nvx::os {

struct hostent* ThreadHostRecord() {
    thread_local struct hostent record {};
    return &record;
}

}  // namespace nvx::os
