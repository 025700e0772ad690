// sockets/: one exported wrapper per socket call (socket_calls, socket_queries,
// transfer, select, ioctl, name_service, inet_wrappers, fd_set), each with its
// start-up guard, and what the floors above use instead of those wrappers where a
// guard was passed already (transfer.h, name_service.h). Also the address texts of
// both IP families (inet_text.h, inet6_text.h), byte order (byte_order.h), the
// library's own sockets (owned_socket.h), the exceptional-condition poll before
// stream transfers (exception_poll.h), and the texts of every error code
// (error_text.cpp: NVX_strerror).
//
// The wrappers are the way down to the socket layer for the floors above: they carry
// the IPX-over-UDP layer's sockets.
//
// Includes and calls: frame/, ipxudp/. Tests: tests/sockets/.
#pragma once
