// Answering a sender through the shared port: the answer leaves from the port the
// sender sent to, as a device expects of a reply (an SNMP inform's response, for
// one), and only the binding that holds that port, the owner, can send from it.
// So of all the binders that received one datagram exactly one answers it.
#include "frame/library.h"
#include "frame/platform.h"
#include "frame/sockaddr16.h"
#include "nvx.h"
#include "sharedport/binding.h"

extern "C" NVX_API int NVX_SendFromSharedPort(const SharedPortBinding* binding, const void* data,
                                              int len, const struct sockaddr* to, int tolen) {
    if (!binding || !data || len <= 0 || !to || tolen < static_cast<int>(sizeof(nvx::SockAddr16))) {
        return -1;
    }
    if (!nvx::IsStarted()) return -1;
    // Acquire: the shared socket was set before the role was published. The relay
    // thread closes it only when it can no longer wait, or after unbinding's join.
    if (!binding->is_owner.load(std::memory_order_acquire)) return 0;
    const int sent = nvx::os::SendTo(binding->shared_socket, data, len, 0, to, tolen);
    return sent == len ? len : -1;
}
