// Winsock's own option, command and error numbers, checked at compile time against
// the numbers the portable code and the public header rely on.
#include <cstddef>

#include "frame/win32/winsys.h"

namespace nvx::os {
namespace {

// ws2_32 takes the multicast options of ws2tcpip.h; the numbers of the old winsock.h
// (5 and 6) would silently set IP_TTL and IP_TOS instead.
static_assert(IP_ADD_MEMBERSHIP == 12 && IP_DROP_MEMBERSHIP == 13,
              "multicast options must be ws2tcpip.h's, the ones ws2_32 expects");

// The library's descriptor set is handed to select as Winsock's own.
static_assert(FD_SETSIZE == NVX_FD_SETSIZE, "Winsock's set must hold 64 handles");
static_assert(sizeof(fd_set) == sizeof(NVX_fd_set), "descriptor sets differ in size");
static_assert(offsetof(fd_set, fd_count) == offsetof(NVX_fd_set, fd_count));
static_assert(offsetof(fd_set, fd_array) == offsetof(NVX_fd_set, fd_array));
static_assert(sizeof(((fd_set*)nullptr)->fd_count) == sizeof(uint32_t));
static_assert(sizeof(SOCKET) == sizeof(NVX_SOCKET) && INVALID_SOCKET == NVX_INVALID_SOCKET);

// The codes the public header names for callers.
static_assert(NVX_EWOULDBLOCK == WSAEWOULDBLOCK && NVX_EINPROGRESS == WSAEINPROGRESS &&
              NVX_EMSGSIZE == WSAEMSGSIZE && NVX_ECONNRESET == WSAECONNRESET &&
              NVX_ETIMEDOUT == WSAETIMEDOUT && NVX_EADDRINUSE == WSAEADDRINUSE);

// Name-service answers cross the interface as data and keep these numbers.
static_assert(WSAHOST_NOT_FOUND == 11001 && WSATRY_AGAIN == 11002 && WSANO_RECOVERY == 11003 &&
              WSANO_DATA == 11004);

constexpr int AsInt(unsigned long command) {
    return static_cast<int>(command);
}

}  // namespace

const Constants& Consts() {
    static const Constants kConstants = {
        .sol_socket = SOL_SOCKET,
        .so_broadcast = SO_BROADCAST,
        .so_error = SO_ERROR,
        .ipproto_ip = IPPROTO_IP,
        .ip_add_membership = IP_ADD_MEMBERSHIP,
        .ip_drop_membership = IP_DROP_MEMBERSHIP,
        .cmd_fionbio = AsInt(FIONBIO),
        .cmd_fionread = AsInt(FIONREAD),
        .cmd_siocatmark = AsInt(SIOCATMARK),
        .msg_oob = MSG_OOB,
        .msg_peek = MSG_PEEK,
        .shut_rd = SD_RECEIVE,
        .shut_wr = SD_SEND,
        .shut_both = SD_BOTH,
        .err_would_block = WSAEWOULDBLOCK,
        .err_in_progress = WSAEINPROGRESS,
        .err_msg_size = WSAEMSGSIZE,
        .err_conn_reset = WSAECONNRESET,
        .err_timed_out = WSAETIMEDOUT,
        .err_addr_in_use = WSAEADDRINUSE,
        .err_access = WSAEACCES,
        .err_af_not_supported = WSAEAFNOSUPPORT,
        .err_invalid = WSAEINVAL,
        .err_no_memory = WSAENOBUFS,
        .err_no_buffers = WSAENOBUFS,
        .err_fault = WSAEFAULT,
        .err_addr_not_avail = WSAEADDRNOTAVAIL,
        .err_bad_socket = WSAENOTSOCK,
    };
    return kConstants;
}

}  // namespace nvx::os
