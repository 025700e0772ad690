/*
 * nvx: network transport for finding, probing and talking to network peripherals.
 *
 * A flat C interface. Integer results are the platform's result and -1 on failure;
 * functions returning a socket return NVX_INVALID_SOCKET on failure; functions
 * returning a pointer return null. NVX_getlasterror() gives the calling thread's last
 * error code and NVX_strerror() its text. The numbers are the platform's own: errno
 * values on Linux (EAGAIN 11, ECONNREFUSED 111, ...), Winsock's on Windows
 * (WSAEWOULDBLOCK 10035, WSAECONNREFUSED 10061, ...); nvx_codes.h names those that
 * callers compare. On both, the name service's answers are Winsock's numbers (11001
 * host not found, 11002 try again, 11003 the service failed, 11004 no address of
 * the kind asked), a stream failure without a socket error is 9999, and -1 is a
 * failure without a code or a library not started. Buffers passed in belong to the
 * caller; the library copies into them cut to the size given. Nothing is logged or
 * printed.
 *
 * The socket records (struct sockaddr, struct timeval, struct hostent, struct servent,
 * struct protoent) are the platform's own: include the platform's socket headers to
 * look inside them.
 */
#ifndef NVX_H
#define NVX_H

#include <stddef.h>
#include <stdint.h>

#include "nvx_codes.h"

#if defined(NVX_BUILDING) && defined(NVX_STATIC)
#error "NVX_BUILDING and NVX_STATIC exclude each other"
#endif

#if defined(NVX_STATIC)
#define NVX_API
#elif defined(_WIN32)
#if defined(NVX_BUILDING)
#define NVX_API __declspec(dllexport)
#else
#define NVX_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define NVX_API __attribute__((visibility("default")))
#else
#define NVX_API
#endif

#if defined(__GNUC__)
#define NVX_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define NVX_PRINTF_LIKE(fmt, args)
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct sockaddr;
struct timeval;
struct hostent;
struct servent;
struct protoent;

/* ---- Types ------------------------------------------------------------------- */

/* A socket handle: unsigned, as wide as a pointer. */
typedef uintptr_t NVX_SOCKET;
#define NVX_INVALID_SOCKET ((NVX_SOCKET) ~(uintptr_t)0)

/* Descriptor set: a count and up to 64 handles in insertion order, on every platform. */
#define NVX_FD_SETSIZE 64
typedef struct NVX_fd_set {
    uint32_t fd_count;
    NVX_SOCKET fd_array[NVX_FD_SETSIZE];
} NVX_fd_set;

/* The IPX address family, as the method table and socket addresses carry it. */
#define NVX_AF_IPX 6

/* Version record for NVX_Version: the caller sets size to the bytes it provides. */
typedef struct NVX_VersionRecord {
    uint32_t size;
    uint32_t major;
    uint32_t minor;
    uint32_t release;
    uint32_t build; /* written only when size is 20 or more */
} NVX_VersionRecord;

/* ---- Library lifecycle -------------------------------------------------------- */

/* Starts the library (counted). 0, or the non-zero result of _NVX_startup. */
NVX_API int NVX_startup(void);
/* Undoes one NVX_startup; the last one tears down. 0, or -1 when not started. */
NVX_API int NVX_cleanup(void);
/* Starts the socket layer alone (counted). 0; -1 when version 1.1 is refused; else
 * the platform's error code. */
NVX_API int _NVX_startup(void);
/* Stops the socket layer alone. -1 when not started; 0 when only counted down;
 * otherwise the stop call's result. */
NVX_API int _NVX_cleanup(void);
/* 1 when the last start-up could open a socket of the method's family; else 0. */
NVX_API int NVX_GetHostSupportedProtocol(const char* method);
/* Kept for compatibility; does nothing. */
NVX_API void NVX_MaskSigPipeErrors(void);
/* Fills the version record: 1 (also for null), or 0 when size is below 16. */
NVX_API int NVX_Version(NVX_VersionRecord* record);

/* ---- Socket call wrappers (fail before start-up) ------------------------------ */

NVX_API NVX_SOCKET NVX_socket(int family, int type, int protocol);        /* invalid on failure */
NVX_API int NVX_closesocket(NVX_SOCKET s);                                /* -1 on failure */
NVX_API int NVX_shutdown(NVX_SOCKET s, int how);                          /* -1 on failure */
NVX_API int NVX_bind(NVX_SOCKET s, const struct sockaddr* addr, int len); /* -1 on failure */
NVX_API int NVX_listen(NVX_SOCKET s, int backlog);                        /* -1 on failure */
/* addr and len may be null. Invalid handle on failure. */
NVX_API NVX_SOCKET NVX_accept(NVX_SOCKET s, struct sockaddr* addr, int* len);
NVX_API int NVX_connect(NVX_SOCKET s, const struct sockaddr* addr, int len); /* -1 on failure */
/* Winsock select: count is ignored; sets are rewritten to their ready sockets.
 * Number of ready sockets, 0 on time-out, -1 on failure. */
NVX_API int NVX_select(int count, NVX_fd_set* rd, NVX_fd_set* wr, NVX_fd_set* ex,
                       const struct timeval* timeout);
/* Sends all of data unless the socket fails: bytes sent, or -1 (also for len <= 0 and
 * for urgent data or a failed connection pending before any byte went out). */
NVX_API int NVX_send(NVX_SOCKET s, const void* data, int len, int flags);
NVX_API int _NVX_sendto(NVX_SOCKET s, const void* data, int len, int flags,
                        const struct sockaddr* to, int tolen); /* -1 on failure */
/* One receive: bytes, 0 after an orderly close, -1 on failure or a pending exception. */
NVX_API int NVX_recv(NVX_SOCKET s, void* buf, int len, int flags);
NVX_API int NVX_recvfrom(NVX_SOCKET s, void* buf, int len, int flags, struct sockaddr* from,
                         int* fromlen); /* -1 on failure */
NVX_API int NVX_getsockopt(NVX_SOCKET s, int level, int option, void* value,
                           int* len); /* -1 on failure */
NVX_API int NVX_setsockopt(NVX_SOCKET s, int level, int option, const void* value,
                           int len);                                        /* -1 on failure */
NVX_API int NVX_getpeername(NVX_SOCKET s, struct sockaddr* addr, int* len); /* -1 on failure */
NVX_API int NVX_getsockname(NVX_SOCKET s, struct sockaddr* addr, int* len); /* -1 on failure */
/* The calling thread's last socket error code (the numbers above); -1 when not
 * started. */
NVX_API int NVX_getlasterror(void);
/* A text for an error code of the library on this platform (the numbers above),
 * constant and never null: "unknown error code" for a number it does not know. Needs
 * no start-up. */
NVX_API const char* NVX_strerror(int code);
NVX_API int NVX_gethostname(char* name, int len); /* -1 on failure */
/* Dotted text to an address in network byte order; all ones when not an address,
 * for null or empty text, or when not started. */
NVX_API uint32_t NVX_inet_addr(const char* text);
/* Address to dotted text, cut to size - 1 characters: buf, or null (also size < 1). */
NVX_API char* NVX_inet_ntoa(uint32_t addr_net, char* buf, int size);
/* Raw look-ups: copy the platform's record into *out and return out; null on failure
 * with *out untouched. The record's lists stay valid until this thread's next look-up. */
NVX_API struct hostent* _NVX_gethostbyname(const char* name, struct hostent* out, void* reserved);
NVX_API struct hostent* _NVX_gethostbyaddr(const void* addr, int len, int type, struct hostent* out,
                                           void* reserved);
NVX_API struct servent* NVX_getservbyport(int port_net, const char* proto, struct servent* out,
                                          void* reserved);
NVX_API struct servent* NVX_getservbyname(const char* name, const char* proto, struct servent* out,
                                          void* reserved);
NVX_API struct protoent* NVX_getprotobynumber(int number, struct protoent* out, void* reserved);
NVX_API struct protoent* NVX_getprotobyname(const char* name, struct protoent* out, void* reserved);

/* ---- Unguarded wrappers (work before start-up) -------------------------------- */

/* Byte order: host to network and back, 16 and 32 bits. */
NVX_API uint16_t NVX_htons(uint16_t v);
NVX_API uint16_t NVX_ntohs(uint16_t v);
NVX_API uint32_t NVX_htonl(uint32_t v);
NVX_API uint32_t NVX_ntohl(uint32_t v);
/* Only FIONBIO, FIONREAD and SIOCATMARK (one 32-bit argument); -1 for any other. */
NVX_API int NVX_ioctlsocket(NVX_SOCKET s, int cmd, uint32_t* arg, int arg_size);
/* Descriptor sets of at most NVX_FD_SETSIZE sockets: FD_ZERO empties one (null is
 * ignored). */
NVX_API void NVX_FD_ZERO(NVX_fd_set* set);
NVX_API void NVX_FD_SET(NVX_SOCKET s, NVX_fd_set* set);  /* a full set stays unchanged */
NVX_API void NVX_FD_CLR(NVX_SOCKET s, NVX_fd_set* set);  /* removes the first occurrence */
NVX_API int NVX_FD_ISSET(NVX_SOCKET s, NVX_fd_set* set); /* non-zero when a member */

/* ---- Method table --------------------------------------------------------------- */

/* Family, type, protocol and port of a method; device_port 0-3 selects the port of the
 * device-port methods. 0, or -1 (not started, unknown name, device port out of range). */
NVX_API int NVX_GetSocketInfoByMethod(const char* method, int device_port, int* family, int* type,
                                      int* protocol, int* port);

/* ---- Address tokens, socket addresses, host cache, socket set-up ----------------- */

/* Kinds of address text told apart by NVX_GetTokenType. */
#define NVX_TOKEN_NONE 0 /* none of the others */
#define NVX_TOKEN_IPX 1  /* 8 hex digits, '.' or ':', 12 hex digits */
#define NVX_TOKEN_IP 2   /* decimal digits and exactly three dots */
#define NVX_TOKEN_MAC 3  /* exactly 12 hex digits */
#define NVX_TOKEN_NAME 4 /* any other text beginning with a letter */

/* The kind of an address text; NVX_TOKEN_NONE for null. Works before start-up. */
NVX_API int NVX_GetTokenType(const char* text);
/* Fills a 16-byte socket address from a text, a family (2 IPv4, 6 IPX) and a port in
 * host byte order; host names go through the host cache. 0, or -1 (not started,
 * unusable text, unresolvable name). */
NVX_API int NVX_FillAddr(const char* text, int family, int port, struct sockaddr* addr);
/* Resolves an IPv4 address (4 bytes, network order) or a name through the host cache,
 * which keeps answers and failures for 600 seconds. 0 with the address written to
 * *addr_out and the resolved name to name_buf (cut to name_size), each when not null;
 * -1 writing nothing. */
NVX_API int NVX_HostCacheRetrieval(const void* addr, const char* name, char* name_buf,
                                   size_t name_size, uint32_t* addr_out);
/* Name look-up behind the DNSLookup switch and the name-service back-off: out, or null
 * with *out untouched. */
NVX_API struct hostent* NVX_gethostbyname(const char* name, struct hostent* out, void* reserved);
/* Address look-up (at least 4 bytes) behind the same switch and back-off: out, or null. */
NVX_API struct hostent* NVX_gethostbyaddr(const void* addr, int len, int type, struct hostent* out,
                                          void* reserved);
/* A socket of the method bound to the any-address and port (the method's own port is
 * not used); non-blocking when nonblocking is non-zero. Invalid handle on failure. */
NVX_API NVX_SOCKET NVX_SetupListenSocket(const char* method, int port, int nonblocking);
/* NVX_SetupListenSocket with "udp". Invalid handle on failure. */
NVX_API NVX_SOCKET NVX_SetupUDPListenSocket(int port, int nonblocking);
/* NVX_SetupListenSocket with "tcp", listening with a backlog of 5. Invalid on failure. */
NVX_API NVX_SOCKET NVX_SetupTCPListenSocket(int port, int nonblocking);
/* A socket of the method connected to host (null: "localhost") and port. Invalid handle
 * on failure; nothing is left open. */
NVX_API NVX_SOCKET NVX_SetupConnectSocket(const char* method, const char* host, int port);
/* NVX_SetupConnectSocket with "tcp". Invalid handle on failure. */
NVX_API NVX_SOCKET NVX_SetupTCPConnectSocket(const char* host, int port);
/* NVX_SetupConnectSocket with "udp" (fixes the default destination). Invalid on failure. */
NVX_API NVX_SOCKET NVX_SetupUDPConnectSocket(const char* host, int port);

/* ---- Reaching devices over IPv4 or IPv6 -------------------------------------------- */

/* Which address of a name is used (the family arguments below, and
 * NVX_ProbeListOptions.family); a literal is used at its own family whatever this says.
 * NVX_FAMILY_IPV4_FIRST: the IPv4 address, else the IPv6 one (today's lists, today's
 * results). */
#define NVX_FAMILY_IPV4_FIRST 0
#define NVX_FAMILY_IPV4_ONLY 1
#define NVX_FAMILY_IPV6_ONLY 2
#define NVX_FAMILY_IPV6_FIRST 3

/* Room for a socket address of any family, laid out as the platform's own record
 * (sockaddr_storage: 128 bytes, aligned for 8). */
#define NVX_SOCKADDR_STORAGE_SIZE 128
typedef struct NVX_SockAddrStorage {
    uint64_t room[NVX_SOCKADDR_STORAGE_SIZE / 8];
} NVX_SockAddrStorage;

/* A socket of the method (NVX_GetSocketInfoByMethod's IP stream and datagram methods;
 * raw and IPX methods are refused) connected to device: an IPv4 or IPv6 literal (an
 * IPv6 one bracketed or not, with a zone such as %eth0 or %3) or a name, resolved
 * through the host cache for family (NVX_FAMILY_*). port 1-65535, or 0 for the
 * method's own (device port 1 for the device-port methods). A stream method tries the
 * addresses as Happy Eyeballs (RFC 8305) does: the families alternate, beginning with
 * the one family names first (NVX_FAMILY_IPV6_FIRST is RFC 8305's order), the next
 * attempt 250 ms after the last or at once when every attempt so far failed; the first
 * to connect wins and every other is closed. A datagram method connects to the first
 * address. timeout_ms bounds the whole connect (0 means 10000). The socket comes back
 * blocking. Invalid handle on failure, nothing left open, the last error saying why
 * (11001 for a name that does not resolve, the socket error of the last attempt). */
NVX_API NVX_SOCKET NVX_ConnectDevice(const char* method, const char* device, int port,
                                     int32_t family, uint32_t timeout_ms);
/* Fills *addr with the socket address of device (as NVX_ConnectDevice takes it) and
 * port (host byte order). The length of the address, or -1 (not started, bad family or
 * port, bad address, a name that does not resolve). */
NVX_API int NVX_FillAddrStorage(const char* device, int32_t family, int port,
                                NVX_SockAddrStorage* addr);
/* The addresses of device (as NVX_ConnectDevice takes it) for family, in its order (the
 * resolver's within a family), each with port 0: at most count of them into addrs, and
 * the name they were found by (cut to name_size; a literal's own text) into name_buf
 * when not null. The number of addresses written, or -1 (not started, bad family, null
 * addrs or count < 1, bad address, a name without an address of the families asked). */
NVX_API int NVX_ResolveAddresses(const char* device, int32_t family, NVX_SockAddrStorage* addrs,
                                 int count, char* name_buf, size_t name_size);
/* The name of the IPv4 or IPv6 address in *addr (as NVX_FillAddrStorage or
 * NVX_recvfromStorage wrote it; its port is not looked at) into name_buf, cut to
 * name_size - 1, through the host cache as NVX_HostCacheRetrieval answers IPv4
 * addresses: the same DNSLookup setting, life, cached failures and back-off. An IPv6
 * address is asked with its zone (fe80::1%eth0 and fe80::1%eth1 are two questions); an
 * IPv4-mapped one (::ffff:192.0.2.5) as the IPv4 address it stands for, with that
 * address's answer. Only a name counts: 0, or -1 (not started, null addr or name_buf,
 * name_size 0, another family; the last error 11001 for an address the name service
 * names nothing, whose text is never given instead). */
NVX_API int NVX_ResolveAddrName(const NVX_SockAddrStorage* addr, char* name_buf, size_t name_size);
/* Sends one datagram to an IPv4 or IPv6 address in *to (as NVX_FillAddrStorage or
 * NVX_recvfromStorage wrote it). Bytes sent, or -1 (also for another family, for the
 * unspecified destinations 0.0.0.0 and ::, and for IPX sockets). */
NVX_API int NVX_sendtoStorage(NVX_SOCKET s, const void* data, int len, int flags,
                              const NVX_SockAddrStorage* to);
/* Receives one datagram; its sender's address of either family into *from when not
 * null. Bytes received, or -1 (also for IPX sockets). */
NVX_API int NVX_recvfromStorage(NVX_SOCKET s, void* buf, int len, int flags,
                                NVX_SockAddrStorage* from);
/* The text of the IPv4 or IPv6 address in *addr (IPv6 as RFC 5952 writes it, with its
 * %zone) into buf, cut to size - 1, and its port (host byte order) into *port when not
 * null. 0, or -1 (another family, null buf, size < 1). Works before start-up. */
NVX_API int NVX_FormatAddrStorage(const NVX_SockAddrStorage* addr, char* buf, int size, int* port);

/* ---- Send by IP or MAC address --------------------------------------------------- */

/* Sends one datagram as _NVX_sendto does. For the placeholder destinations 0.0.0.0
 * and 192.0.0.192 it goes to the device with the 6-byte MAC address mac: the address
 * is first pinned to that MAC in the host's tables and routed through the host's own
 * address (0.0.0.0 is sent to 255.255.255.255 with the socket's broadcast option
 * switched on, and its entries are removed right after). At most 16 bytes of to are
 * read, and tolen is cut to 16. Bytes sent, or -1 (also for a placeholder with a null
 * or all-zero MAC, or when the entries could not be set up). */
NVX_API int NVX_sendto_addrORmac(NVX_SOCKET s, const void* data, int len, int flags,
                                 const struct sockaddr* to, int tolen, const uint8_t* mac);

/* ---- Device probes --------------------------------------------------------------- */

/* Probes a device: IPX addresses with the IPX diagnostic request, everything else with
 * ICMP echo, or with SNMP get-next when raw sockets are refused. mac (6 bytes, may be
 * null) reaches a placeholder address; tries 0 means 1, timeout 0 means 1000 ms.
 * 0 when the device answered (elapsed ms written when not null), else -1. */
NVX_API int NVX_ping(const char* address, const uint8_t* mac, int tries, uint32_t timeout_ms,
                     uint32_t* elapsed_ms);
/* The probes beneath NVX_ping, on a socket the caller opened (and closes).
 * 0 when a datagram came from the target, else -1; elapsed written only with 0. */
NVX_API int _NVX_icmpping(NVX_SOCKET s, const char* address, const uint8_t* mac, int tries,
                          uint32_t timeout_ms, uint32_t* elapsed_ms);
/* community: at most 101 bytes, else -1 with nothing sent. */
NVX_API int _NVX_snmpping(NVX_SOCKET s, const char* community, const char* address,
                          const uint8_t* mac, int tries, uint32_t timeout_ms, uint32_t* elapsed_ms);
/* On a bound IPX socket; addresses on the network FFFFFFFF are refused with -1. */
NVX_API int _NVX_diagping(NVX_SOCKET s, const char* address, const uint8_t* mac, int tries,
                          uint32_t timeout_ms, uint32_t* elapsed_ms);
/* The SNMP read community NVX_ping uses (default "public"; a credential the library
 * never logs). 0, or -1 for null or more than 101 bytes. */
NVX_API int NVX_SetProbeCommunity(const char* community);
/* Copies the probe community into buf, cut to size - 1: 0, or -1 for null or size < 1. */
NVX_API int NVX_GetProbeCommunity(char* buf, int size);

/* ---- Probing a list of devices ------------------------------------------------------ */

/* One call probes a whole list, each target with the probe NVX_ping would pick, over
 * one socket per kind of probe: sends paced by the interval, every try with its own
 * deadline, so that a silent list ends about a time-out after its last send. On Linux,
 * when raw sockets are refused but ICMP datagram sockets are allowed to this user
 * (net.ipv4.ping_group_range), ICMP echo goes out on such a socket before SNMP is
 * tried. Several lists may run at once, on any threads. */

/* Which probe a result comes from. */
#define NVX_PROBE_NONE 0 /* no probe ran for the target */
#define NVX_PROBE_ICMP 1
#define NVX_PROBE_SNMP 2
#define NVX_PROBE_IPX 3

/* What became of a target. */
#define NVX_PROBE_UP 0          /* answered within its tries; elapsed_ms is set */
#define NVX_PROBE_DOWN 1        /* no answer within its tries */
#define NVX_PROBE_BAD_ADDRESS 2 /* neither an address nor a name (null, empty, bad IPX) */
#define NVX_PROBE_UNRESOLVED 3  /* a name the host cache could not resolve */
#define NVX_PROBE_NO_SOCKET 4   /* the host gave no socket for its kind of probe */
#define NVX_PROBE_SEND_FAILED 5 /* its request could not be sent; error holds why */
#define NVX_PROBE_STOPPED 6     /* the list was stopped before its result was known */

typedef struct NVX_ProbeResult {
    int32_t status;      /* NVX_PROBE_UP ... NVX_PROBE_STOPPED */
    int32_t probe;       /* NVX_PROBE_ICMP, _SNMP, _IPX, or NVX_PROBE_NONE */
    uint32_t elapsed_ms; /* with NVX_PROBE_UP: from the answered send to its answer */
    int32_t error;       /* with NVX_PROBE_SEND_FAILED or _NO_SOCKET: the socket error */
} NVX_ProbeResult;

/* Stops a running list from any thread, or from the list's own callback. Made by
 * NVX_ProbeStopperNew, released by NVX_ProbeStopperFree once no list uses it. */
typedef struct NVX_ProbeStopper NVX_ProbeStopper;

/* Called once per target, as its result becomes known, in any order; index is the
 * target's place in the list. Calls come one at a time, on the thread that runs the
 * list or, for a long list sent from several threads at once (no interval, no limit
 * in flight), on one of those; after a stop, each such thread may hand over the one
 * result it already had. */
typedef void (*NVX_ProbeCallback)(void* context, int32_t index, const NVX_ProbeResult* result);

typedef struct NVX_ProbeOptions {
    int32_t tries;              /* requests per target at most; 0 means 1 */
    uint32_t timeout_ms;        /* each try's wait; 0 means 1000 */
    uint32_t interval_ms;       /* pause between two sends; 0 sends as fast as possible */
    const char* community;      /* SNMP community; null: the probe community */
    const uint8_t* const* macs; /* null, or one entry per target: 6 bytes or null */
    NVX_ProbeCallback callback; /* may be null */
    void* context;              /* handed to the callback */
    NVX_ProbeStopper* stopper;  /* may be null */
    int32_t in_flight;          /* targets awaited at once at most; 0: no limit */
} NVX_ProbeOptions;

/* Probes count targets (texts as NVX_ping takes them) and writes one result per
 * target into results. options may be null (one try, 1000 ms, no pause). Returns the
 * number of targets that answered, or -1 when the call could not run (library not
 * started, null list or results, negative count, a community over 101 bytes, no
 * memory) or when no target could be probed at all (every result then says why).
 * Stopping ends the call promptly with the results known so far. */
NVX_API int NVX_ProbeList(const char* const* targets, int32_t count,
                          const NVX_ProbeOptions* options, NVX_ProbeResult* results);
/* A stopper, or null when out of memory. */
NVX_API NVX_ProbeStopper* NVX_ProbeStopperNew(void);
/* Asks every list that uses the stopper to end; later lists end at once. */
NVX_API void NVX_ProbeStop(NVX_ProbeStopper* stopper);
/* Releases a stopper that no running list uses; null does nothing. */
NVX_API void NVX_ProbeStopperFree(NVX_ProbeStopper* stopper);

/* ---- Probing a list: the extended call ---------------------------------------------- */

/* The list probe with the caller's choice of probe, microsecond times, the address
 * each target was probed at, and repeated rounds with per-target counts. The records'
 * sizes are the caller's to state, so that a program built against an older nvx.h
 * keeps running: fields the library does not know of are never read or written. */

/* Which probe the caller wants (NVX_ProbeListOptions.probe_with). */
#define NVX_PROBE_WITH_AUTO 0           /* as NVX_ProbeList picks: ICMP where allowed, else SNMP */
#define NVX_PROBE_WITH_ICMP 1           /* ICMP echo only: NVX_PROBE_NO_SOCKET where refused */
#define NVX_PROBE_WITH_SNMP 2           /* SNMP get-next only */
#define NVX_PROBE_WITH_ICMP_THEN_SNMP 3 /* ICMP echo; SNMP for a target ICMP left silent */

/* NVX_ProbeListOptions.family takes the NVX_FAMILY_* values above. */

/* The kind of address a result was probed at (NVX_ProbeResultEx.address_kind). */
#define NVX_ADDRESS_NONE 0
#define NVX_ADDRESS_IPV4 1
#define NVX_ADDRESS_IPV6 2
#define NVX_ADDRESS_IPX 3

typedef struct NVX_ProbeResultEx {
    int32_t status;       /* NVX_PROBE_UP ... NVX_PROBE_STOPPED */
    int32_t probe;        /* NVX_PROBE_ICMP, _SNMP, _IPX, or NVX_PROBE_NONE */
    int32_t error;        /* with NVX_PROBE_SEND_FAILED or _NO_SOCKET: the socket error */
    int32_t address_kind; /* NVX_ADDRESS_* */
    uint64_t elapsed_us;  /* with NVX_PROBE_UP: this round's answer, in microseconds */
    char address[64];     /* the address probed, as text (IPv6 as RFC 5952 writes it, with
                             its %zone); "" where none was found */
    int32_t round;        /* the round this result is of, from 0 */
    uint32_t sent;        /* over every round so far: probes sent to the target */
    uint32_t received;    /*   and answered */
    uint32_t reserved;    /* 0 */
    uint64_t min_us;      /* the fastest and slowest answer; 0 when none */
    uint64_t max_us;
    double mean_us; /* mean and standard deviation of the answers' times; 0 when none */
    double stddev_us;
} NVX_ProbeResultEx;

/* As NVX_ProbeCallback, once per target and round, with the extended result. */
typedef void (*NVX_ProbeCallbackEx)(void* context, int32_t index, const NVX_ProbeResultEx* result);
/* After each round (of a repeated list), before the next begins. */
typedef void (*NVX_ProbeRoundCallback)(void* context, int32_t round);

typedef struct NVX_ProbeListOptions {
    uint32_t size;                /* sizeof(NVX_ProbeListOptions) as the caller was built,
                                     at least up to in_flight; fields past it default */
    int32_t tries;                /* as NVX_ProbeOptions */
    uint32_t timeout_ms;          /* any value: 0 means 1000 */
    uint32_t interval_ms;         /* any value */
    const char* community;        /* null: the probe community */
    const uint8_t* const* macs;   /* null, or one entry per target: 6 bytes or null */
    NVX_ProbeCallbackEx callback; /* may be null */
    void* context;                /* handed to both callbacks */
    NVX_ProbeStopper* stopper;    /* may be null */
    int32_t in_flight;            /* targets awaited at once at most; 0: no limit */
    int32_t probe_with;           /* NVX_PROBE_WITH_* */
    int32_t family;               /* NVX_FAMILY_* */
    int32_t rounds;     /* probes per target, a period apart: 0 means 1; -1 until stopped */
    uint32_t period_ms; /* from the start of one round to the next's; a round that takes
                           longer is followed at once by the next */
    NVX_ProbeRoundCallback round_callback; /* may be null */
} NVX_ProbeListOptions;

/* Probes the list as NVX_ProbeList does, round after round. results: count records of
 * result_size bytes each (sizeof(NVX_ProbeResultEx) as the caller was built; at least
 * up to and including address); the library writes only what fits that size, and
 * each record ends up holding the target's last round with the counts of them all.
 * options may be null (the defaults of NVX_ProbeList, one round). A stop ends the
 * call within 20 ms, placeholder targets included, plus a host-table command or name
 * look-up already under way; the round's known results are kept, the others are
 * NVX_PROBE_STOPPED. Returns the number of targets answering in the last round, or
 * -1 as NVX_ProbeList, and -1 for a size it cannot serve or an unknown probe_with,
 * family or rounds below -1. Unlike NVX_ProbeList it takes IPv6 targets in the same
 * list: literals (bracketed or not, with a zone) at their own family, names at the
 * address family picks (IPv4 first by default, so that today's lists give today's
 * results), probed with ICMPv6 echo (raw, else a datagram socket where
 * net.ipv4.ping_group_range allows it) or SNMP over UDP/IPv6 as for IPv4. */
NVX_API int NVX_ProbeListEx(const char* const* targets, int32_t count,
                            const NVX_ProbeListOptions* options, NVX_ProbeResultEx* results,
                            uint32_t result_size);

/* ---- Shared UDP port ------------------------------------------------------------- */

/* Several receivers on one host share the datagrams sent to one UDP port. A binding is
 * an opaque handle made by NVX_BindToSharedPort and released by NVX_UnbindFromSharedPort. */
typedef struct SharedPortBinding SharedPortBinding;

/* Largest datagram that reaches a binder through the shared port, relay header included;
 * a receive length of this size never fails for size. */
#define NVX_SP_BUFFER_SIZE 4096

/* Binds the caller's unbound IPv4 UDP socket to an ephemeral port and joins the binders
 * of port (host byte order; 0 and 55536 are refused); group is a dotted IPv4 multicast
 * group or null. 0 with the handle in *out, or -1 with *out null. The socket stays the
 * caller's. A port held by a program that does not share it fails with the
 * address-in-use code (NVX_GetUdpPortHolder names the program). */
NVX_API int NVX_BindToSharedPort(NVX_SOCKET s, uint16_t port, const char* group,
                                 SharedPortBinding** out);
/* Leaves the shared port and releases the binding; the caller's socket stays open and
 * bound. 0, or -1 for a null handle. */
NVX_API int NVX_UnbindFromSharedPort(SharedPortBinding* binding);
/* The caller's socket given at binding; NVX_INVALID_SOCKET for a null handle. */
NVX_API NVX_SOCKET NVX_GetSocketSharedPort(const SharedPortBinding* binding);
/* Names the program that holds UDP port (host byte order) on this host, where the
 * system tells: 0 with its process id in *pid and its name in name (at most
 * name_size - 1 bytes and a NUL; empty when only the process is known), or -1 when
 * the port is free, its holder cannot be named (another user's process, a host that
 * does not say), the library is not started, or an argument is null. */
NVX_API int NVX_GetUdpPortHolder(uint16_t port, uint32_t* pid, char* name, int name_size);
/* Receives one datagram; a relayed one loses its header and its true sender goes into
 * from. from may be null (then fromlen too); else *fromlen must be 16 or more. len
 * above NVX_SP_BUFFER_SIZE is used as that. Bytes placed in buf, or -1 (also for a
 * null handle or buffer, a negative len, or a from too small). */
NVX_API int NVX_RecvFromSharedPort(const SharedPortBinding* binding, void* buf, int len, int flags,
                                   struct sockaddr* from, int* fromlen);
/* As NVX_RecvFromSharedPort without reporting the sender. */
NVX_API int NVX_RecvSharedPort(const SharedPortBinding* binding, void* buf, int len, int flags);
/* Answers a sender from the shared port itself, where the binding holds it: so of
 * all the binders that received a datagram exactly one, the owner, answers it (an
 * inform's response, for one). len bytes sent; 0 when another binder holds the port;
 * -1 on failure (also for a null handle or data, len <= 0, a tolen below 16). */
NVX_API int NVX_SendFromSharedPort(const SharedPortBinding* binding, const void* data, int len,
                                   const struct sockaddr* to, int tolen);

/* ---- SNMP notifications ------------------------------------------------------ */

/* The messages that reach a trap receiver, decoded as X.690's basic encoding rules
 * say (definite lengths only, every length within what holds it): SNMPv1 Trap-PDUs,
 * SNMPv2c SNMPv2-Trap-PDUs and InformRequest-PDUs whole, and of SNMPv3 messages the
 * header only. */

/* Versions, as the message carries them. */
#define NVX_SNMP_VERSION_1 0
#define NVX_SNMP_VERSION_2C 1
#define NVX_SNMP_VERSION_3 3

/* PDU types (their tags); NVX_SNMP_PDU_NONE: an SNMPv3 scoped PDU, not decoded. */
#define NVX_SNMP_PDU_NONE 0
#define NVX_SNMP_PDU_RESPONSE 0xA2
#define NVX_SNMP_PDU_TRAP_V1 0xA4
#define NVX_SNMP_PDU_INFORM 0xA6
#define NVX_SNMP_PDU_TRAP_V2 0xA7

/* Value types of a binding (their tags). */
#define NVX_SNMP_INTEGER 0x02
#define NVX_SNMP_OCTET_STRING 0x04
#define NVX_SNMP_NULL 0x05
#define NVX_SNMP_OID 0x06
#define NVX_SNMP_IPADDRESS 0x40
#define NVX_SNMP_COUNTER32 0x41
#define NVX_SNMP_GAUGE32 0x42
#define NVX_SNMP_TIMETICKS 0x43
#define NVX_SNMP_OPAQUE 0x44
#define NVX_SNMP_COUNTER64 0x46
#define NVX_SNMP_NO_SUCH_OBJECT 0x80
#define NVX_SNMP_NO_SUCH_INSTANCE 0x81
#define NVX_SNMP_END_OF_MIB_VIEW 0x82

/* Constructed values nest at most this deep, the message itself being depth 1. */
#define NVX_SNMP_MAX_DEPTH 8
/* Sub-identifiers an OBJECT IDENTIFIER holds at most. */
#define NVX_SNMP_MAX_OID_LENGTH 128

/* Results of NVX_SnmpDecode; NVX_SnmpResultText names each. */
#define NVX_SNMP_OK 0
#define NVX_SNMP_E_TRUNCATED 1            /* the bytes end inside a tag or a length */
#define NVX_SNMP_E_INDEFINITE_LENGTH 2    /* a length of the indefinite form */
#define NVX_SNMP_E_RESERVED_LENGTH 3      /* the length form 0xFF */
#define NVX_SNMP_E_LENGTH_PAST_END 4      /* a length beyond what holds the value */
#define NVX_SNMP_E_TOO_DEEP 5             /* nested deeper than NVX_SNMP_MAX_DEPTH */
#define NVX_SNMP_E_TRAILING_BYTES 6       /* bytes after the message or a sequence's fields */
#define NVX_SNMP_E_UNEXPECTED_TAG 7       /* a field of another type than its place takes */
#define NVX_SNMP_E_MISSING_FIELD 8        /* a sequence that ends before a field it needs */
#define NVX_SNMP_E_INTEGER_TOO_LONG 9     /* more bytes than its type holds */
#define NVX_SNMP_E_INTEGER_NOT_MINIMAL 10 /* no bytes, or a leading byte to spare */
#define NVX_SNMP_E_OUT_OF_RANGE 11        /* a number outside what its field allows */
#define NVX_SNMP_E_EMPTY_OID 12           /* an OBJECT IDENTIFIER of no bytes */
#define NVX_SNMP_E_OID_SUBID_TOO_LARGE 13 /* a sub-identifier above 2^32-1 */
#define NVX_SNMP_E_OID_BAD_SUBID 14       /* a sub-identifier padded with 0x80 or unended */
#define NVX_SNMP_E_OID_TOO_LONG 15        /* over NVX_SNMP_MAX_OID_LENGTH sub-identifiers */
#define NVX_SNMP_E_BAD_VALUE_LENGTH 16    /* a NULL or exception not empty, an IpAddress not 4 */
#define NVX_SNMP_E_INCOMPLETE_BINDING 17  /* a binding without its value */
#define NVX_SNMP_E_UNKNOWN_VERSION 18     /* a version other than 0, 1 and 3 */
#define NVX_SNMP_E_NOT_A_NOTIFICATION 19  /* an SNMP PDU of another type (request, response) */
#define NVX_SNMP_E_NO_TRAP_OID 20         /* SNMPv2 without sysUpTime.0, snmpTrapOID.0 first */
#define NVX_SNMP_E_NO_MEMORY 21

typedef struct NVX_SnmpOid {
    const uint32_t* ids;
    uint32_t count;
} NVX_SnmpOid;

typedef struct NVX_SnmpValue {
    uint32_t type;        /* NVX_SNMP_INTEGER ... NVX_SNMP_END_OF_MIB_VIEW */
    int32_t integer;      /* INTEGER */
    uint64_t number;      /* Counter32, Gauge32, TimeTicks, Counter64 */
    const uint8_t* bytes; /* OCTET STRING, Opaque, IpAddress (4 bytes): the content */
    uint32_t length;
    NVX_SnmpOid oid; /* OBJECT IDENTIFIER */
} NVX_SnmpValue;

typedef struct NVX_SnmpBinding {
    NVX_SnmpOid oid;
    NVX_SnmpValue value;
} NVX_SnmpBinding;

/* A decoded message. Every pointer points into the record's own memory. */
typedef struct NVX_SnmpMessage {
    int32_t version;   /* NVX_SNMP_VERSION_1, _2C or _3 */
    uint32_t pdu_type; /* NVX_SNMP_PDU_TRAP_V1, _TRAP_V2, _INFORM; _NONE for SNMPv3 */
    /* SNMPv1 and v2c: the community, a credential (compare it, never show it), and
     * where it starts in the bytes decoded. */
    const uint8_t* community;
    uint32_t community_length;
    uint32_t community_offset;
    int32_t request_id; /* SNMPv2c */
    /* The notification: snmpTrapOID.0 of SNMPv2c; for SNMPv1 the OID the generic and
     * specific trap stand for (snmpTraps.g+1, or enterprise.0.specific). */
    NVX_SnmpOid trap_oid;
    uint32_t uptime; /* hundredths of a second: sysUpTime.0, or the v1 time stamp */
    /* SNMPv1 Trap-PDU */
    NVX_SnmpOid enterprise;
    uint8_t agent_address[4];
    int32_t generic_trap;
    int32_t specific_trap;
    /* SNMPv3 header; the user-based security model (3) also gives engine and user. */
    int32_t message_id;
    int32_t max_size;
    uint32_t flags; /* 1 authenticated, 2 encrypted, 4 reportable */
    int32_t security_model;
    const uint8_t* engine_id;
    uint32_t engine_id_length;
    const uint8_t* user_name;
    uint32_t user_name_length;
    /* Every binding in order; of SNMPv2c the first two are sysUpTime.0 and
     * snmpTrapOID.0. None for SNMPv3. */
    uint32_t binding_count;
    const NVX_SnmpBinding* bindings;
} NVX_SnmpMessage;

/* Decodes one message of len bytes (as NVX_RecvFromSharedPort gives it). NVX_SNMP_OK
 * with the record in *out, to be released with NVX_SnmpRelease; else the
 * NVX_SNMP_E_ result that says what is wrong, *out null (-1 also for a null data or
 * out or a negative len). Works before start-up. */
NVX_API int NVX_SnmpDecode(const void* data, int len, NVX_SnmpMessage** out);
/* Releases a record of NVX_SnmpDecode; null is ignored. */
NVX_API void NVX_SnmpRelease(NVX_SnmpMessage* message);
/* A short text naming a result of NVX_SnmpDecode ("indefinite length"); "unknown
 * result" for any other number. */
NVX_API const char* NVX_SnmpResultText(int result);
/* Where the community of an SNMPv1 or v2c message starts and how many bytes it has,
 * read from the message's first fields alone, so that a message that does not decode
 * need not show it either. 0 with *offset and *length set; -1 when data does not
 * begin as such a message (or for a null argument or a negative len). */
NVX_API int NVX_SnmpCommunityAt(const void* data, int len, uint32_t* offset, uint32_t* length);
/* Writes the Response-PDU that acknowledges an inform of NVX_SnmpDecode: its version,
 * community, request id and bindings, no error. Its length, or -1 when message is not
 * an inform, or out is null or shorter than the response. */
NVX_API int NVX_SnmpEncodeInformResponse(const NVX_SnmpMessage* inform, void* out, int room);

/* ---- Socket streams -------------------------------------------------------------- */

/* One direction of a buffered stream over a connected socket. Opaque: only the
 * NVXS_ functions look inside. */
typedef struct SocketStream SocketStream;

/* The parameter strings a caller attaches to a connection. array holds the strings in
 * the order stored, then a null entry; next points at that null entry. Every string
 * is the list's own copy. The array may move when it grows: read it through here. */
typedef struct ParamList {
    char** array;
    int32_t capacity;
    char** next;
} ParamList;

/* A connected socket with its two streams and its parameter list, made by NVXS_Open
 * and released by NVXS_Finish. The field order is part of the interface. The socket
 * stays the caller's: no stream operation shuts it down or closes it. */
typedef struct StreamContext {
    NVX_SOCKET socket;
    SocketStream* read_stream;
    SocketStream* write_stream;
    ParamList* param_list;
} StreamContext;

/* Wraps a connected socket in a read stream and a write stream with buffers of the
 * sizes given (at least 1 byte each). Writes the context, both streams and the
 * parameter array (holding only its null entry) to the out-pointers: 0. On failure
 * -1, with *context cleared (null context: nothing written). */
NVX_API int32_t NVXS_Open(NVX_SOCKET s, int32_t read_size, int32_t write_size,
                          StreamContext** context, SocketStream** read_stream,
                          SocketStream** write_stream, char*** params);
/* Replaces the parameter list by an empty one and writes its array to *params; the
 * streams are not touched. Does nothing for a null pointer or null context. */
NVX_API void NVXS_Reset(StreamContext** context, char*** params);
/* Sends pending output, drops unread input, releases the context and clears
 * *context. Does nothing for a null pointer or null context. */
NVX_API void NVXS_Finish(StreamContext** context);
/* Appends a copy of value to the list; dropped silently when no memory is left. */
NVX_API void NVXS_PutParam(ParamList* list, const char* value);
/* The first error recorded on the stream: 0 none, 9999 a failure without a socket
 * code (end of data, time-out), -1 library not started, else the socket code. */
NVX_API int32_t NVXS_GetError(const SocketStream* stream);
/* The read time-out in milliseconds (0: no limit) into *ms. Always 0. */
NVX_API int32_t NVXS_GetTimeout(const SocketStream* stream, uint32_t* ms);
/* Sets the time-out bounding each wait for incoming data. Always 0. */
NVX_API int32_t NVXS_SetTimeout(SocketStream* stream, uint32_t ms);
/* 1 when the stream has not failed and its socket has no exceptional condition
 * pending; otherwise 0, and the stream counts as failed from then on. */
NVX_API int32_t NVXS_IsWritable(SocketStream* stream);
/* Sends pending output and gives the write stream a buffer of size bytes (512 to
 * 2^31-1): 0. -1 for a read stream, a size out of range, a failed stream, a failed
 * send or no memory. The current size gives 0 and changes nothing. */
NVX_API int32_t NVXS_SetBufferSize(SocketStream* stream, uint64_t size);

/* Reads count items of size bytes, waiting until all arrived or the stream failed:
 * the number of whole items. 0 when size * count is 0, overflows or passes 2^31-1. */
NVX_API uint64_t NVXS_fread(void* dest, uint64_t size, uint64_t count, SocketStream* stream);
/* The next byte (0 to 255), or -1 at the end of data, a time-out or an error. */
NVX_API int32_t NVXS_getc(SocketStream* stream);
/* Reads a line, line feed included, cut to size - 1 bytes and terminated: dest, or
 * null when nothing could be read (also for size below 1, with dest untouched). */
NVX_API char* NVXS_fgets(char* dest, int32_t size, SocketStream* stream);
/* -1 once the stream has failed (end of data, time-out, error, close), else 0. */
NVX_API int32_t NVXS_feof(const SocketStream* stream);

/* Takes count items of size bytes into the buffer, sending full buffers as it goes:
 * the number of whole items taken. 0 when size * count is 0, overflows or passes
 * 2^31-1. */
NVX_API uint64_t NVXS_fwrite(const void* data, uint64_t size, uint64_t count, SocketStream* stream);
/* Writes the low 8 bits of value: that byte (0 to 255), or -1. */
NVX_API int32_t NVXS_fputc(int32_t value, SocketStream* stream);
/* Writes the text without its terminator: the bytes taken (0 also on failure). */
NVX_API int32_t NVXS_fputs(const char* text, SocketStream* stream);
/* Sends pending output: 0, or -1 when the send failed now (a stream that had already
 * failed gives 0 and sends nothing). */
NVX_API int32_t NVXS_fflush(SocketStream* stream);
/* Closes either direction: a write stream sends pending output first; unread input is
 * dropped. 0, or -1 when an error was ever recorded on the stream. Releases nothing. */
NVX_API int32_t NVXS_fclose(SocketStream* stream);
/* Formatted output by the library's own engine: conversions d i o u x X c p e E f g G
 * s n %, modifiers h l L, at most 5 flags and 6-digit widths and precisions. The
 * characters written, or -1 (a refused format, null text, or a failed stream; text
 * written before the failure stays in the stream). */
NVX_API int32_t NVXS_fprintf(SocketStream* stream, const char* format, ...) NVX_PRINTF_LIKE(2, 3);

#ifdef __cplusplus
}
#endif

#endif /* NVX_H */
