// Linux's own numbers for what portable code names.
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>

#include "frame/platform.h"
#include "nvx.h"

// The codes the public header names for callers.
static_assert(NVX_EWOULDBLOCK == EWOULDBLOCK && NVX_EINPROGRESS == EINPROGRESS &&
              NVX_EMSGSIZE == EMSGSIZE && NVX_ECONNRESET == ECONNRESET &&
              NVX_ETIMEDOUT == ETIMEDOUT && NVX_EADDRINUSE == EADDRINUSE);

namespace nvx::os {

// Gives portable code one table that pairs its own names for socket options, ioctl commands,
// message flags, shutdown modes and error codes with the values in the system headers.
const Constants& Consts() {
    // Built once, on the first call, even when threads race for it. The ioctl commands are stored
    // as int; IoctlSocket widens them back through unsigned, so a number with its top bit set
    // still matches.
    static const Constants kLinux = {
        .sol_socket = SOL_SOCKET,
        .so_broadcast = SO_BROADCAST,
        .so_error = SO_ERROR,
        .ipproto_ip = IPPROTO_IP,
        .ip_add_membership = IP_ADD_MEMBERSHIP,
        .ip_drop_membership = IP_DROP_MEMBERSHIP,
        .cmd_fionbio = static_cast<int>(FIONBIO),
        .cmd_fionread = static_cast<int>(FIONREAD),
        .cmd_siocatmark = static_cast<int>(SIOCATMARK),
        .msg_oob = MSG_OOB,
        .msg_peek = MSG_PEEK,
        .shut_rd = SHUT_RD,
        .shut_wr = SHUT_WR,
        .shut_both = SHUT_RDWR,
        .err_would_block = EWOULDBLOCK,
        .err_in_progress = EINPROGRESS,
        .err_msg_size = EMSGSIZE,
        .err_conn_reset = ECONNRESET,
        .err_timed_out = ETIMEDOUT,
        .err_addr_in_use = EADDRINUSE,
        .err_access = EACCES,
        .err_af_not_supported = EAFNOSUPPORT,
        .err_invalid = EINVAL,
        .err_no_memory = ENOMEM,
        .err_no_buffers = ENOBUFS,
        .err_fault = EFAULT,
        .err_addr_not_avail = EADDRNOTAVAIL,
        .err_bad_socket = EBADF,
    };
    return kLinux;
}

}  // namespace nvx::os
