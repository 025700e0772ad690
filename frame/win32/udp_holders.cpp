// Who holds a local UDP port: the host's IPv4 UDP table with each socket's owning
// process.
#include "frame/win32/winsys.h"

// clang-format off
#include <iphlpapi.h>
// clang-format on

#include <atomic>
#include "frame/alloc.h"

namespace nvx::os {
namespace {

std::atomic<UdpPortHoldersFn> g_seam{nullptr};

// The table grows between the size query and the read; a few tries are enough.
constexpr int kTries = 4;

MIB_UDPTABLE_OWNER_PID* ReadTable() {
    DWORD size = 0;
    for (int i = 0; i < kTries; ++i) {
        GetExtendedUdpTable(nullptr, &size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0);
        size += 64 * sizeof(MIB_UDPROW_OWNER_PID);
        auto* table = static_cast<MIB_UDPTABLE_OWNER_PID*>(Allocate(size));
        if (!table) return nullptr;
        const DWORD rc = GetExtendedUdpTable(table, &size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0);
        if (rc == NO_ERROR) return table;
        Release(table);
        if (rc != ERROR_INSUFFICIENT_BUFFER) return nullptr;
    }
    return nullptr;
}

}  // namespace

bool FindUdpPortHolders(UdpPortHolder* ports, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        ports[i].held = ports[i].contested = ports[i].named = false;
        ports[i].holder = 0;
    }
    if (const UdpPortHoldersFn fn = g_seam.load(std::memory_order_acquire)) return fn(ports, count);
    MIB_UDPTABLE_OWNER_PID* table = ReadTable();
    if (!table) {
        WSASetLastError(WSAENOBUFS);
        return false;
    }
    for (DWORD r = 0; r < table->dwNumEntries; ++r) {
        const MIB_UDPROW_OWNER_PID& row = table->table[r];
        // The port sits in the low 16 bits in network byte order.
        const auto port_net = static_cast<uint16_t>(row.dwLocalPort & 0xFFFF);
        for (size_t i = 0; i < count; ++i) {
            UdpPortHolder& p = ports[i];
            if (p.port_net != port_net) continue;
            const bool named = row.dwOwningPid != 0;  // no user socket is the idle process's
            if (p.held && p.named && named && p.holder != row.dwOwningPid) p.contested = true;
            p.held = true;
            p.named = named;
            p.holder = row.dwOwningPid;
        }
    }
    Release(table);
    return true;
}

namespace seams {
void SetUdpPortHolders(UdpPortHoldersFn fn) {
    g_seam.store(fn, std::memory_order_release);
}
}  // namespace seams

}  // namespace nvx::os
