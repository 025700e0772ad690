// Sockets the library opens for itself: closed by the library whatever the state of
// the start-up count, so that a clean-up overlapping a call cannot leave one open.
#pragma once

#include "nvx.h"

namespace nvx {

// Closes a socket of the library's own, the IPX layer's included; what
// NVX_closesocket does once past the start-up guard.
int CloseOwnedSocket(NVX_SOCKET s);

// Holds one such socket and closes it at the end of its scope, unless it was handed
// over. The close keeps the calling thread's last error, so that the error of the
// call that failed stays readable.
class OwnedSocket {
  public:
    explicit OwnedSocket(NVX_SOCKET s) : s_(s) {}
    ~OwnedSocket();
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;

    bool ok() const { return s_ != NVX_INVALID_SOCKET; }
    NVX_SOCKET get() const { return s_; }
    NVX_SOCKET Release() {
        const NVX_SOCKET s = s_;
        s_ = NVX_INVALID_SOCKET;
        return s;
    }

  private:
    NVX_SOCKET s_;
};

}  // namespace nvx
