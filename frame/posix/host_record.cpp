// Host record storage for portable callers of the look-up wrappers.
#include <netdb.h>

#include "frame/platform.h"

namespace nvx::os {

struct hostent* ThreadHostRecord() {
    thread_local struct hostent record {};
    return &record;
}

}  // namespace nvx::os
