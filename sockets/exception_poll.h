// The check made before stream transfers: a socket with urgent data or a failed
// connection attempt pending must not send or receive.
#pragma once

#include "nvx.h"

namespace nvx {

// True only when a zero-time wait on the socket's exceptional condition reports
// nothing; a pending condition and a failing wait both give false.
bool ExceptionPollPasses(NVX_SOCKET s);

}  // namespace nvx
