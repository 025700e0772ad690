// Name-service wrappers that copy the platform's record into the caller's record.
// A failed look-up returns null and leaves the caller's record as it was; a null
// name or record is a failed look-up, never a crash.
#include "sockets/name_service.h"

#include "frame/library.h"
#include "frame/platform.h"

namespace {

template <typename Record, typename Copy>
Record* CopyOut(const Record* found, Record* out, Copy copy) {
    if (!found) return nullptr;
    copy(out, found);
    return out;
}

}  // namespace

namespace nvx {

struct hostent* HostByName(const char* name, struct hostent* out) {
    return CopyOut(os::GetHostByName(name), out, os::CopyHostent);
}

struct hostent* HostByAddr(const void* addr, int len, int type, struct hostent* out) {
    return CopyOut(os::GetHostByAddr(addr, len, type), out, os::CopyHostent);
}

}  // namespace nvx

extern "C" NVX_API struct hostent* _NVX_gethostbyname(const char* name, struct hostent* out,
                                                      void* /*reserved*/) {
    if (!nvx::IsStarted() || !name || !out) return nullptr;
    return nvx::HostByName(name, out);
}

extern "C" NVX_API struct hostent* _NVX_gethostbyaddr(const void* addr, int len, int type,
                                                      struct hostent* out, void* /*reserved*/) {
    if (!nvx::IsStarted() || !addr || !out) return nullptr;
    return nvx::HostByAddr(addr, len, type, out);
}

extern "C" NVX_API struct servent* NVX_getservbyport(int port_net, const char* proto,
                                                     struct servent* out, void* /*reserved*/) {
    if (!nvx::IsStarted() || !out) return nullptr;
    return CopyOut(nvx::os::GetServByPort(port_net, proto), out, nvx::os::CopyServent);
}

extern "C" NVX_API struct servent* NVX_getservbyname(const char* name, const char* proto,
                                                     struct servent* out, void* /*reserved*/) {
    if (!nvx::IsStarted() || !name || !out) return nullptr;
    return CopyOut(nvx::os::GetServByName(name, proto), out, nvx::os::CopyServent);
}

extern "C" NVX_API struct protoent* NVX_getprotobynumber(int number, struct protoent* out,
                                                         void* /*reserved*/) {
    if (!nvx::IsStarted() || !out) return nullptr;
    return CopyOut(nvx::os::GetProtoByNumber(number), out, nvx::os::CopyProtoent);
}

extern "C" NVX_API struct protoent* NVX_getprotobyname(const char* name, struct protoent* out,
                                                       void* /*reserved*/) {
    if (!nvx::IsStarted() || !name || !out) return nullptr;
    return CopyOut(nvx::os::GetProtoByName(name), out, nvx::os::CopyProtoent);
}
