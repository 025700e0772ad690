// Sockets connected to a device of either IP family given as text, and the socket
// address of such a device.
#include <cstring>

#include "addressing/happy_eyeballs.h"
#include "addressing/host_cache.h"
#include "addressing/method_table.h"
#include "frame/library.h"
#include "frame/platform.h"
#include "frame/portability.h"
#include "nvx.h"
#include "sockets/byte_order.h"
#include "sockets/inet6_text.h"
#include "sockets/owned_socket.h"

namespace {

constexpr uint32_t kDefaultTimeoutMs = 10000;
constexpr int kHostNotFound = 11001;

static_assert(NVX_FAMILY_IPV4_FIRST == static_cast<int>(nvx::FamilyOrder::kIpv4First) &&
              NVX_FAMILY_IPV4_ONLY == static_cast<int>(nvx::FamilyOrder::kIpv4Only) &&
              NVX_FAMILY_IPV6_ONLY == static_cast<int>(nvx::FamilyOrder::kIpv6Only) &&
              NVX_FAMILY_IPV6_FIRST == static_cast<int>(nvx::FamilyOrder::kIpv6First));

template <typename Result>
Result FailWith(int code, Result result) {
    nvx::os::SetLastError(code);
    return result;
}

// The device's addresses for family, each with the port (host order); false with the
// last error set when there are none.
bool DeviceAddresses(const char* device, int32_t family, int port, nvx::os::NameAddresses* out) {
    const auto& k = nvx::os::Consts();
    if (!nvx::IsFamilyOrder(family) || port < 0 || port > 0xFFFF) {
        return FailWith(k.err_invalid, false);
    }
    switch (nvx::ResolveAddresses(device, static_cast<nvx::FamilyOrder>(family), out)) {
        case nvx::ResolveStatus::kResolved:
            break;
        case nvx::ResolveStatus::kBadAddress:
            return FailWith(k.err_invalid, false);
        case nvx::ResolveStatus::kUnresolved:
            return FailWith(kHostNotFound, false);
    }
    const uint16_t port_net = nvx::HostToNet16(static_cast<uint16_t>(port));
    for (int i = 0; i < out->count; ++i) out->addrs[i].port_net = port_net;
    return true;
}

// The IP stream or datagram method's row and the port to use; null when none.
const nvx::MethodEntry* ConnectableMethod(const char* method, int* port) {
    const nvx::MethodEntry* row = nvx::FindMethod(method);
    if (!row || row->family != nvx::kFamilyIpv4) return nullptr;
    if (row->type != nvx::kTypeStream && row->type != nvx::kTypeDatagram) return nullptr;
    if (*port == 0) {
        int32_t own = 0;
        if (!nvx::PortFor(*row, 1, &own) || own <= 0) return nullptr;
        *port = own;
    }
    return row;
}

// A datagram socket connected to the first address.
NVX_SOCKET ConnectDatagram(const nvx::MethodEntry& row, const nvx::NetAddress& a) {
    nvx::OwnedSocket s(nvx::os::Socket(nvx::os::NativeFamily(a.family), row.type, row.protocol));
    if (!s.ok()) return NVX_INVALID_SOCKET;
    nvx::os::SockAddrStorage native;
    const int len = nvx::os::ToNative(a, &native);
    if (nvx::os::Connect(s.get(), native.sa(), len) != 0) return NVX_INVALID_SOCKET;
    return s.Release();
}

}  // namespace

extern "C" NVX_API NVX_SOCKET NVX_ConnectDevice(const char* method, const char* device, int port,
                                                int32_t family, uint32_t timeout_ms) {
    if (!nvx::IsStarted()) return NVX_INVALID_SOCKET;
    const nvx::MethodEntry* row = ConnectableMethod(method, &port);
    if (!row) return FailWith(nvx::os::Consts().err_invalid, NVX_INVALID_SOCKET);
    nvx::os::NameAddresses addrs;
    if (!DeviceAddresses(device, family, port, &addrs)) return NVX_INVALID_SOCKET;
    // Linux would connect to the local host what Windows refuses.
    if (addrs.addrs[0].IsUnspecified()) {
        return FailWith(nvx::os::Consts().err_addr_not_avail, NVX_INVALID_SOCKET);
    }
    if (row->type == nvx::kTypeDatagram) return ConnectDatagram(*row, addrs.addrs[0]);
    return nvx::RaceConnect(*row, addrs.addrs, addrs.count,
                            timeout_ms ? timeout_ms : kDefaultTimeoutMs);
}

extern "C" NVX_API int NVX_ResolveAddresses(const char* device, int32_t family,
                                            NVX_SockAddrStorage* addrs, int count, char* name_buf,
                                            size_t name_size) {
    if (!nvx::IsStarted()) return -1;
    if (!addrs || count < 1) return FailWith(nvx::os::Consts().err_fault, -1);
    nvx::os::NameAddresses found;
    if (!DeviceAddresses(device, family, 0, &found)) return -1;
    const int n = found.count < count ? found.count : count;
    for (int i = 0; i < n; ++i) {
        nvx::os::SockAddrStorage native;
        nvx::os::ToNative(found.addrs[i], &native);
        std::memcpy(&addrs[i], native.bytes, sizeof native.bytes);
    }
    if (name_buf && name_size > 0) {
        if (found.canonical[0]) {
            nvx::BoundedCopy(name_buf, found.canonical, name_size);
        } else {
            nvx::FormatNetAddress(found.addrs[0], name_buf, name_size);
        }
    }
    return n;
}

extern "C" NVX_API int NVX_FillAddrStorage(const char* device, int32_t family, int port,
                                           NVX_SockAddrStorage* addr) {
    if (!nvx::IsStarted()) return -1;
    if (!addr) return FailWith(nvx::os::Consts().err_fault, -1);
    nvx::os::NameAddresses addrs;
    if (!DeviceAddresses(device, family, port, &addrs)) return -1;
    nvx::os::SockAddrStorage native;
    const int len = nvx::os::ToNative(addrs.addrs[0], &native);
    static_assert(sizeof native.bytes == sizeof *addr);
    std::memcpy(addr, native.bytes, sizeof native.bytes);
    return len;
}
