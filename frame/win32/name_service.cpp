// Name-service look-ups. Winsock keeps its records per thread already, and reports
// its four negative answers as 11001-11004 in the thread's last error.
#include "frame/seam_store.h"
#include "frame/win32/winsys.h"

namespace nvx::os {
namespace {

// Null texts and addresses are refused as Windows refuses them (Wine would report
// an access violation as the error instead).
template <typename Record>
Record* NullWithFault() {
    win32::FailWith(WSAEFAULT);
    return nullptr;
}

}  // namespace

namespace win32 {

// The raw host look-ups beneath the test seams.
struct hostent* RealHostByName(const char* name) {
    // A null or empty name asks for the local host, as Windows documents it; Wine
    // and older systems are given the local name explicitly.
    char local[256];
    if (!name || !*name) {
        if (gethostname(local, sizeof(local)) != 0) return nullptr;
        name = local;
    }
    return gethostbyname(name);
}

struct hostent* RealHostByAddr(const void* addr, int len, int type) {
    if (!addr || len < 0) return NullWithFault<struct hostent>();
    return gethostbyaddr(static_cast<const char*>(addr), len, type);
}

}  // namespace win32

struct hostent* GetHostByName(const char* name) {
    const HostByNameFn fn = seams::HostByName();
    return fn ? fn(name) : win32::RealHostByName(name);
}

struct hostent* GetHostByAddr(const void* addr, int len, int type) {
    const HostByAddrFn fn = seams::HostByAddr();
    return fn ? fn(addr, len, type) : win32::RealHostByAddr(addr, len, type);
}

struct servent* GetServByPort(int port_net, const char* proto) {
    return getservbyport(port_net, proto);
}

struct servent* GetServByName(const char* name, const char* proto) {
    if (!name) return NullWithFault<struct servent>();
    return getservbyname(name, proto);
}

struct protoent* GetProtoByNumber(int number) {
    return getprotobynumber(number);
}

struct protoent* GetProtoByName(const char* name) {
    if (!name) return NullWithFault<struct protoent>();
    return getprotobyname(name);
}

void CopyHostent(struct hostent* dst, const struct hostent* src) {
    *dst = *src;
}
void CopyServent(struct servent* dst, const struct servent* src) {
    *dst = *src;
}
void CopyProtoent(struct protoent* dst, const struct protoent* src) {
    *dst = *src;
}

HostView ViewHost(const struct hostent* h) {
    if (!h) return HostView{nullptr, 0, 0, nullptr};
    return HostView{h->h_name, h->h_addrtype, h->h_length,
                    const_cast<const char* const*>(h->h_addr_list)};
}

}  // namespace nvx::os
