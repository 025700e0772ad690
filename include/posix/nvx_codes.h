/* Error codes of the Linux build that callers compare with NVX_getlasterror(). */
#ifndef NVX_CODES_H
#define NVX_CODES_H

#define NVX_EWOULDBLOCK 11
#define NVX_EINPROGRESS 115
#define NVX_EMSGSIZE 90
#define NVX_EADDRINUSE 98
#define NVX_ECONNRESET 104
#define NVX_ETIMEDOUT 110

#endif
