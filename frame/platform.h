// The contract between the portable library and the operating system.
//
// Everything the library needs from the host goes through these functions. They are
// implemented once per platform, in frame/posix/ and frame/win32/; no other file
// includes an operating-system header or tests which platform it is built for.
//
// Every implementation keeps Winsock's promises: results are the platform call's
// result, -1 (or kInvalidSocket / null) on failure, and the cause of a failing
// socket or name-service call is left in the calling thread's last-error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "frame/net_address.h"
#include "nvx.h"

namespace nvx::os {

// ---------------------------------------------------------------------------
// Constants that differ between platforms. Portable code never spells the
// numbers itself (Winsock's SOL_SOCKET is 0xFFFF, Linux's is 1).
struct Constants {
    int sol_socket;
    int so_broadcast;
    int so_error;
    int ipproto_ip;
    int ip_add_membership;
    int ip_drop_membership;
    int cmd_fionbio;     // ioctlsocket command: non-blocking mode
    int cmd_fionread;    // ioctlsocket command: bytes waiting
    int cmd_siocatmark;  // ioctlsocket command: at the urgent mark
    int msg_oob;         // send/recv flag: urgent data
    int msg_peek;        // recv flag
    int shut_rd, shut_wr, shut_both;
    int err_would_block;
    int err_in_progress;
    int err_msg_size;
    int err_conn_reset;
    int err_timed_out;
    int err_addr_in_use;
    int err_access;
    int err_af_not_supported;
    int err_invalid;  // EINVAL / WSAEINVAL
    int err_no_memory;
    int err_no_buffers;      // ENOBUFS / WSAENOBUFS: a send refused for lack of buffer space
    int err_fault;           // a buffer or length the call cannot use
    int err_addr_not_avail;  // e.g. a destination of 0.0.0.0
    int err_bad_socket;      // a handle that is no open socket
};
const Constants& Consts();

// ---------------------------------------------------------------------------
// Socket layer.

// Starts the socket layer asking for version major.minor. Writes the version
// granted (major in the low byte, minor in the high byte, as Winsock packs it) and
// returns 0, or returns the start call's own non-zero error code.
int StartSockets(uint8_t major, uint8_t minor, uint16_t* granted);
// Stops the socket layer: 0 on success, -1 on failure.
int StopSockets();

NVX_SOCKET Socket(int family, int type, int protocol);
int CloseSocket(NVX_SOCKET s);
int Shutdown(NVX_SOCKET s, int how);
int Bind(NVX_SOCKET s, const struct sockaddr* addr, int len);
// Binds so that no other socket can take the same port, whatever it asks for
// (SO_EXCLUSIVEADDRUSE on Windows; a plain bind without reuse on Linux).
int BindExclusive(NVX_SOCKET s, const struct sockaddr* addr, int len);
// Keeps a UDP socket's receives from failing because an earlier send of it met a
// closed port: Windows reports that as WSAECONNRESET on the next receive unless told
// not to; Linux never reports it to an unconnected socket, so there it does nothing.
// For sockets the library did not open itself (those it opens never report it).
void IgnorePortUnreachable(NVX_SOCKET s);
int Listen(NVX_SOCKET s, int backlog);
NVX_SOCKET Accept(NVX_SOCKET s, struct sockaddr* addr, int* len);
int Connect(NVX_SOCKET s, const struct sockaddr* addr, int len);
int Send(NVX_SOCKET s, const void* data, int len, int flags);
int SendTo(NVX_SOCKET s, const void* data, int len, int flags, const struct sockaddr* to,
           int tolen);
int Recv(NVX_SOCKET s, void* buf, int len, int flags);
int RecvFrom(NVX_SOCKET s, void* buf, int len, int flags, struct sockaddr* from, int* fromlen);
int GetSockOpt(NVX_SOCKET s, int level, int option, void* value, int* len);
int SetSockOpt(NVX_SOCKET s, int level, int option, const void* value, int len);
// Asks for a receive queue of about bytes on s, beyond the system's usual limit where
// the process may (Linux: with the network-administration capability), else as much
// as the limit allows. Best effort: nothing is reported.
void EnlargeReceiveBuffer(NVX_SOCKET s, int bytes);
int GetPeerName(NVX_SOCKET s, struct sockaddr* addr, int* len);
int GetSockName(NVX_SOCKET s, struct sockaddr* addr, int* len);
int IoctlSocket(NVX_SOCKET s, int cmd, uint32_t* arg);
// Winsock select over the library's 64-entry sets; count is ignored. Any set may be
// null; a set may be passed twice. Null timeout waits without limit.
int Select(int count, NVX_fd_set* rd, NVX_fd_set* wr, NVX_fd_set* ex, const struct timeval* tv);
// Same wait with the time-out in milliseconds (-1: no limit), for portable callers
// that have no struct timeval of their own.
int SelectMs(NVX_fd_set* rd, NVX_fd_set* wr, NVX_fd_set* ex, int64_t timeout_ms);
int GetHostName(char* name, int len);

// The calling thread's last socket error code, and setting it (used when portable
// code above the contract, such as the IPX layer, reports a failure of its own).
int LastError();
void SetLastError(int code);
// The platform's text for one of its own error codes (errno values on Linux, Winsock's
// on Windows), a constant string; null for a number it does not know.
const char* ErrorText(int code);

// Who holds local UDP ports. For each asked port (network byte order) sets held when
// a socket of either family (IPv4, or IPv6 dual-stack or not) is bound to it; holder:
// on Linux the user id of the socket's owner, on Windows the owning process id; and
// socket: which socket it is as the system names it (on Linux its inode, on Windows
// the owning process), so that a port bound again by another socket has another
// socket value even for the same holder. contested is set when sockets of different
// holders share the port. named is false when the host lists the port without its
// holder (Wine's table gives every socket the process id 0). Each port is asked
// about alone: on Linux a socket-diagnostics look-up of that port, whose cost does not
// grow with the sockets the host holds. False, with the last error set, when the
// system cannot be asked.
struct UdpPortHolder {
    uint16_t port_net = 0;
    // The loopback address (network byte order) whose port is meant: a socket bound
    // to 127.0.0.2 holds that port there only. 0 stands for 127.0.0.1.
    uint32_t addr_net = 0;
    // Only the socket that IPv4 datagrams to the port reach (a dual-stack IPv6 socket
    // included): half the question, for checks made for every datagram.
    bool ipv4_only = false;
    bool held = false;
    bool contested = false;
    bool named = false;
    uint64_t holder = 0;
    uint64_t socket = 0;
};
// A held-open channel for questions about ports (Linux: one socket-diagnostics socket,
// used by one thread at a time through its own lock), so that a question asked for
// every datagram costs no set-up. *q null where the host has none (Windows): each
// question then reads what it needs. False, with *q null, when it could not be
// opened (no memory, no socket).
struct PortQuestions;
bool OpenPortQuestions(PortQuestions** q);
void ClosePortQuestions(PortQuestions* q);
bool FindUdpPortHolders(UdpPortHolder* ports, size_t count, PortQuestions* q = nullptr);
// Whether this process holds the socket (as FindUdpPortHolders names it). On Windows
// the socket names the process already.
bool ThisProcessHolds(uint64_t socket);
// An answer of the system's that it may not be able to give.
enum class Answer { kYes, kNo, kUnknown };
// Whether the process that holds the socket first (held by the user first_holder, as
// FindUdpPortHolders names both) holds the socket second too: two programs of one
// user are two holders. kUnknown when that process is out of reach (another user's
// and this one unprivileged, or the host hides processes). On Linux the first
// question walks the user's processes; the process found is kept in q, so that
// asking again about the same socket looks at that one process's descriptors only.
// On Windows the sockets name their processes already.
Answer OneProcessHolds(uint64_t first, uint64_t second, uint64_t first_holder, PortQuestions* q);
// The program that holds a local UDP port (network byte order), where the system
// tells: its process id and its name (cut to fit size, NUL-terminated). False when
// the port is free or the holder cannot be named (another user's process, Wine).
bool FindUdpPortProgram(uint16_t port_net, uint32_t* pid, char* name, size_t size);
bool NamesUdpPortHolders();

// One datagram of a batch: its bytes and, for receiving, its sender. len is the room
// (receiving) or the length (sending); a receive sets len to what arrived.
struct DatagramSlot {
    void* data = nullptr;
    int len = 0;
    struct sockaddr* addr = nullptr;  // from (receiving) or to (sending), 16 bytes
};
// Receives up to count datagrams without waiting. The number received (0 when none
// was waiting, the last error then the would-block code), or -1 on another failure.
// A datagram longer than its slot is dropped and not counted.
int ReceiveBatch(NVX_SOCKET s, DatagramSlot* slots, int count);
// Sends each slot's datagram to its address, in order, with as few system calls as
// the platform allows. The number of slots handled; a slot whose send failed counts
// as handled (a datagram is never retried), so the result is count unless the socket
// itself failed, and then -1.
int SendBatch(NVX_SOCKET s, const DatagramSlot* slots, int count);

// Keeps echo requests out of a raw ICMP socket, so that a probe of a local address
// waits for the reply rather than ending on a copy of its own request. 0, or -1.
int FilterEchoRequests(NVX_SOCKET s);
// Keeps the echo replies that carry another identifier than this one (given in host
// order) out of a raw ICMP socket's receive queue, so that the replies to other
// sockets' probes cannot fill it. Other ICMP messages still pass, unless
// only_echo_replies, when nothing but this identifier's echo replies does. 0, or -1;
// where the platform has no socket filter (Windows) it does nothing and returns 0.
int FilterEchoReplies(NVX_SOCKET s, uint16_t identifier, bool only_echo_replies);

// An ICMP echo socket that needs no privilege (Linux: a datagram socket of protocol
// ICMP, allowed to the groups in net.ipv4.ping_group_range; the kernel sets the
// identifier and passes the socket only the replies to it, without IPv4 header).
// kInvalidSocket with the last error set where the host refuses it or has none
// (Windows).
NVX_SOCKET OpenIcmpDatagramSocket();

// ICMPv6 echo sockets for the list probe; their data begins at the ICMPv6 header and
// the kernel computes the checksums. The raw one lets only echo replies in (the
// kernel's ICMPv6 type filter) and, through a socket filter, only those carrying
// identifier (Windows has neither filter: every ICMPv6 message comes in). The
// datagram one needs no privilege where net.ipv4.ping_group_range allows it (Linux
// uses the one setting for both families); the kernel sets its identifier and hands
// it only the replies to it. kInvalidSocket with the last error set where the host
// refuses either (Windows has no datagram one).
NVX_SOCKET OpenIcmp6RawSocket(uint16_t identifier);
NVX_SOCKET OpenIcmp6DatagramSocket();

// Asks for a receive buffer of bytes on s, beyond the host's usual ceiling when the
// caller is privileged to (Linux: SO_RCVBUFFORCE, else SO_RCVBUF). 0, or -1.
int SetReceiveBuffer(NVX_SOCKET s, int bytes);

// ---------------------------------------------------------------------------
// Addresses of either IP family (frame/net_address.h) and the platform's records.

// Bytes of the platform's sockaddr_storage (128 on Linux and Windows): room for the
// socket address of any family.
inline constexpr int kSockAddrStorageSize = 128;
struct SockAddrStorage {
    alignas(8) uint8_t bytes[kSockAddrStorageSize] = {};
    struct sockaddr* sa() {
        return reinterpret_cast<struct sockaddr*>(bytes);
    }
    const struct sockaddr* sa() const { return reinterpret_cast<const struct sockaddr*>(bytes); }
};
// The platform's family number for socket calls (AF_INET, AF_INET6); -1 for kNone.
int NativeFamily(NetFamily family);
// Writes a's platform record into *out: its length, or 0 (nothing written) when a
// has no family.
int ToNative(const NetAddress& a, SockAddrStorage* out);
// Reads a platform record of IPv4 or IPv6 (an IPv4-mapped IPv6 address stays IPv6).
// False for another family or a length too short for the family's record.
bool FromNative(const struct sockaddr* sa, int len, NetAddress* out);
// The index of the interface called name, for a zone such as "eth0"; 0 when there is
// no such interface.
uint32_t InterfaceIndex(const char* name);
// The name of interface index into buf (cut to size - 1); false when none has it.
bool InterfaceName(uint32_t index, char* buf, size_t size);

// ---------------------------------------------------------------------------
// Name service. Records point into storage of the calling thread, valid until that
// thread's next look-up. A failure returns null and leaves the last error at one of
// 11001-11004 for the name service's four answers, or an errno / WSA code otherwise.
struct hostent* GetHostByName(const char* name);
struct hostent* GetHostByAddr(const void* addr, int len, int type);
struct servent* GetServByPort(int port_net, const char* proto);
struct servent* GetServByName(const char* name, const char* proto);
struct protoent* GetProtoByNumber(int number);
struct protoent* GetProtoByName(const char* name);
// The addresses of a name in both families, as the host's resolver gives them
// (getaddrinfo), with the name's canonical form. Ports are 0. An answer without any
// address counts as "no data" (11004).
inline constexpr int kMaxNameAddresses = 16;
struct NameAddresses {
    NetAddress addrs[kMaxNameAddresses];
    int count = 0;
    char canonical[256] = {};
    // Adds an answer unless the list holds it already (the resolver gives one row per
    // socket type) or is full.
    void Add(const NetAddress& a) {
        for (int i = 0; i < count; ++i) {
            if (addrs[i].SameHost(a)) return;
        }
        if (count < kMaxNameAddresses) addrs[count++] = a;
    }
};
// 0 with *out filled, or -1 with the last error as above.
int LookUpAddresses(const char* name, NameAddresses* out);
// The name of an IPv4 or IPv6 address as the host's name service gives it
// (getnameinfo), its scope part of the question, cut to size - 1. A name is required:
// an address the service knows no name for fails as "host not found" (11001), never
// answered with its own text. 0, or -1 with the last error as above.
inline constexpr size_t kAddressNameSize = 1025;  // room for any name it gives
int LookUpAddressName(const NetAddress& a, char* name, size_t size);
// Copies the top level of a platform record into the caller's record.
void CopyHostent(struct hostent* dst, const struct hostent* src);
void CopyServent(struct servent* dst, const struct servent* src);
void CopyProtoent(struct protoent* dst, const struct protoent* src);
// Reads the fields of a host record without the portable code knowing its layout.
struct HostView {
    const char* name;
    int addrtype;
    int length;
    const char* const* addr_list;  // null-terminated list of length-byte addresses
};
HostView ViewHost(const struct hostent* h);
// A host record of the calling thread for portable code, which cannot name the
// record's layout: the out record to pass to the look-up wrappers.
struct hostent* ThreadHostRecord();

// ---------------------------------------------------------------------------
// Configuration registry (the real registry on Windows, an INI file on Linux).
// Keys are opened, never created.
struct RegistryKey;
enum class KeyAccess { kFull, kReadOnly, kUnreadable };
// Opens HKLM\<path>; tries full access first, then read-only. Null when absent, and
// also null, with *granted set to kUnreadable, when the key may exist but its store
// could not be read (a file too large or failing to read, no memory): the caller
// must not go on as if no one had set anything.
RegistryKey* OpenMachineKey(const char* path, KeyAccess* granted);
// Reads a string value whole, cut to buf_size - 1 characters and always terminated.
// Returns 0 when the value exists (an empty value gives an empty text), -1 when not,
// kValueUnreadable when it may exist but could not be read (no memory, a failing
// store): never to be taken for a missing value.
inline constexpr int kValueUnreadable = -2;
int ReadStringValue(RegistryKey* key, const char* name, char* buf, size_t buf_size);
// Writes a string value (with its terminator). 0 on success, -1 on failure.
int WriteStringValue(RegistryKey* key, const char* name, const char* value);
void CloseKey(RegistryKey* key);

// Reads an environment variable into buf; 0 when set, -1 when not set or too long
// for buf (a value cut short would name something else).
int GetEnv(const char* name, char* buf, size_t buf_size);

// ---------------------------------------------------------------------------
// Threads, locks, time.
using ThreadRoutine = uint32_t (*)(void* arg);
struct Thread;
// 0 and a handle in *out, or -1 and null.
int StartThread(Thread** out, ThreadRoutine routine, void* arg);
// Waits for the thread, stores its exit code, releases the handle: 0, or -1.
int JoinThread(uint32_t* exit_code, Thread* t);
// The processors this process may run on; 1 when that cannot be told.
int ProcessorCount();

struct Mutex;
Mutex* NewMutex();  // null when out of memory
void DeleteMutex(Mutex* m);
void LockMutex(Mutex* m);
void UnlockMutex(Mutex* m);

void Sleep(uint32_t ms);  // 0 yields the time slice
// Microseconds since an arbitrary start that never goes back nor wraps in practice:
// answer times and deadlines of the list probe.
uint64_t MonotonicUs();

// ---------------------------------------------------------------------------
// Files, for the key/value store. A file is rewritten whole and never left half
// written: the new contents go to a new file beside it, which replaces it in one
// step only when complete, so a crash, a full disk or any write error leaves the
// old contents in place.
struct File;
enum class OpenResult { kOk, kSharingViolation, kFailed };
// Opens path, a regular file (created empty if missing, as "w" does), for rewriting
// with "deny read and write" sharing: kSharingViolation while another opener holds
// it, and from then until CloseFile every other opener asking for the same is
// refused. Nothing already in the file is changed before CloseFile. *out is null
// unless kOk.
OpenResult OpenExclusiveForWrite(const char* path, File** out);
// Appends all of data to the new contents; 0, or -1 on any error.
int WriteFile(File* f, const void* data, size_t len);
// Flushes the new contents to disk and puts them in place of the file's, keeping its
// mode and owner, then releases the file: 0. -1 if any write, the flush, the close or
// the replacement failed; the file then keeps its old contents. Always releases f.
int CloseFile(File* f);
// The platform's text line end ("\n" or "\r\n").
const char* LineEnd();
// Last-modification time in seconds since 1970, or 0.
int64_t FileModTime(const char* path);

// ---------------------------------------------------------------------------
// Formatted printing.

// True where callers pass the argument of an `L` floating conversion (%Lf, %Le ...) as
// a double. On Windows x64 the platform ABI is MSVC's, whose long double is a double;
// a mingw build must not fetch its own 80-bit long double there, which travels by
// reference and would read the caller's value as a pointer. The formatter then takes
// a double and drops the `L` from the conversion it hands to the C library.
// False on POSIX, where a long double argument is the compiler's long double.
bool LongDoubleArgIsDouble();

// ---------------------------------------------------------------------------
// Test seams. The static core lets tests replace these; production code never does.
// A null replacement restores the real function.
using CalendarClockFn = int64_t (*)();                       // seconds since 1970
using TickClockFn = uint32_t (*)();                          // milliseconds, wraps
using HostByNameFn = struct hostent* (*)(const char* name);  // raw look-up
using HostByAddrFn = struct hostent* (*)(const void* addr, int len, int type);
using CommandRunnerFn = int (*)(const char* command_line);  // 0 ran and ended, -1 not
// Stands in for the resolver's look-up of both families (LookUpAddresses).
using AddressLookupFn = int (*)(const char* name, NameAddresses* out);
// Stands in for the name service's answer for an address (LookUpAddressName).
using AddressNameLookupFn = int (*)(const NetAddress& a, char* name, size_t size);
// Stands in for the kernel's receive on one socket: fills at most len bytes of buf and
// the sender (when from is not null, *fromlen bytes at most, *fromlen updated) and
// returns what the real receive would, setting the last error on -1. Called after
// the platform's own argument checks.
using ReceiveFn = int (*)(NVX_SOCKET s, void* buf, int len, int flags, struct sockaddr* from,
                          int* fromlen);

// Answers the holders of UDP ports in place of the host's socket table.
using UdpPortHoldersFn = bool (*)(UdpPortHolder* ports, size_t count);

int64_t CalendarSeconds();
uint32_t TickMs();
int RunCommand(const char* command_line);

namespace seams {
void SetCalendarClock(CalendarClockFn fn);
void SetTickClock(TickClockFn fn);
void SetHostByName(HostByNameFn fn);
void SetHostByAddr(HostByAddrFn fn);
void SetCommandRunner(CommandRunnerFn fn);
// Every receive on socket s (Recv and RecvFrom, so NVX_recv, NVX_recvfrom and the
// library's own receives) goes to fn from now on, one socket at a time; other sockets
// receive as before. A null fn restores the real receive.
void SetReceive(NVX_SOCKET s, ReceiveFn fn);
void SetUdpPortHolders(UdpPortHoldersFn fn);
void SetAddressLookup(AddressLookupFn fn);
void SetAddressNameLookup(AddressNameLookupFn fn);
}  // namespace seams

}  // namespace nvx::os
