/* Error codes of the Windows build that callers compare with NVX_getlasterror(). */
#ifndef NVX_CODES_H
#define NVX_CODES_H

#define NVX_EWOULDBLOCK 10035
#define NVX_EINPROGRESS 10036
#define NVX_EMSGSIZE 10040
#define NVX_EADDRINUSE 10048
#define NVX_ECONNRESET 10054
#define NVX_ETIMEDOUT 10060

#endif
