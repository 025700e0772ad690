// Who holds a local UDP port: the host's IPv4 and IPv6 UDP tables with each socket's
// owning process, which is also the socket's name here: the tables name no socket.
#include "frame/win32/winsys.h"

// clang-format off
#include <iphlpapi.h>
#include <tlhelp32.h>
// clang-format on

#include <cstring>

#include <atomic>
#include <mutex>

#include "frame/alloc.h"
#include "frame/seam_store.h"

namespace nvx::os {
namespace {

// The table grows between the size query and the read; a few tries are enough.
constexpr int kTries = 4;

// Set once a table has shown no owning process at all (Wine gives every socket the
// process id 0): from then on the plain table, which the host fills faster.
std::atomic<bool> g_no_owners{false};
// One read of the table at a time in the process: concurrent reads have hung under
// Wine.
std::mutex g_reading;

// The table of the class asked, or null with the error left for the caller.
void* ReadTable(UDP_TABLE_CLASS kind, size_t row_size, ULONG family = AF_INET) {
    DWORD size = 0;
    for (int i = 0; i < kTries; ++i) {
        GetExtendedUdpTable(nullptr, &size, FALSE, family, kind, 0);
        size += static_cast<DWORD>(64 * row_size);
        void* table = Allocate(size);
        if (!table) return nullptr;
        const DWORD rc = GetExtendedUdpTable(table, &size, FALSE, family, kind, 0);
        if (rc == NO_ERROR) return table;
        Release(table);
        if (rc != ERROR_INSUFFICIENT_BUFFER) return nullptr;
    }
    return nullptr;
}

void Note(UdpPortHolder* ports, size_t count, DWORD port_field, bool named, DWORD pid) {
    // The port sits in the low 16 bits in network byte order.
    const auto port_net = static_cast<uint16_t>(port_field & 0xFFFF);
    for (size_t i = 0; i < count; ++i) {
        UdpPortHolder& p = ports[i];
        if (p.port_net != port_net) continue;
        if (p.held && p.named && named && p.holder != pid) p.contested = true;
        p.held = true;
        p.named = named;
        p.holder = pid;
        p.socket = pid;
    }
}

bool WithOwners(UdpPortHolder* ports, size_t count) {
    auto* t = static_cast<MIB_UDPTABLE_OWNER_PID*>(
        ReadTable(UDP_TABLE_OWNER_PID, sizeof(MIB_UDPROW_OWNER_PID)));
    if (!t) return false;
    bool any_owner = false;
    for (DWORD r = 0; r < t->dwNumEntries; ++r) {
        const MIB_UDPROW_OWNER_PID& row = t->table[r];
        // No socket of a program is the idle process's.
        const bool named = row.dwOwningPid != 0;
        any_owner = any_owner || named;
        Note(ports, count, row.dwLocalPort, named, row.dwOwningPid);
    }
    if (t->dwNumEntries > 0 && !any_owner) g_no_owners.store(true, std::memory_order_relaxed);
    Release(t);
    // IPv6 sockets, dual-stack or not, hold their ports too (asked unless only the
    // IPv4 receiver is).
    if (count > 0 && ports[0].ipv4_only) return true;
    auto* t6 = static_cast<MIB_UDP6TABLE_OWNER_PID*>(
        ReadTable(UDP_TABLE_OWNER_PID, sizeof(MIB_UDP6ROW_OWNER_PID), AF_INET6));
    if (!t6) return true;  // a host without IPv6 has no such table
    for (DWORD r = 0; r < t6->dwNumEntries; ++r) {
        const MIB_UDP6ROW_OWNER_PID& row = t6->table[r];
        Note(ports, count, row.dwLocalPort, row.dwOwningPid != 0, row.dwOwningPid);
    }
    Release(t6);
    return true;
}

// The executable's name of a process, from a snapshot of the host's processes.
bool ProcessName(DWORD pid, char* name, size_t size) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32 e;
    e.dwSize = sizeof e;
    bool found = false;
    for (BOOL more = Process32First(snap, &e); more; more = Process32Next(snap, &e)) {
        if (e.th32ProcessID != pid) continue;
        std::strncpy(name, e.szExeFile, size - 1);
        name[size - 1] = '\0';
        found = true;
        break;
    }
    CloseHandle(snap);
    return found;
}

bool WithoutOwners(UdpPortHolder* ports, size_t count) {
    auto* t = static_cast<MIB_UDPTABLE*>(ReadTable(UDP_TABLE_BASIC, sizeof(MIB_UDPROW)));
    if (!t) return false;
    for (DWORD r = 0; r < t->dwNumEntries; ++r) {
        Note(ports, count, t->table[r].dwLocalPort, false, 0);
    }
    Release(t);
    return true;
}

}  // namespace

bool OpenPortQuestions(PortQuestions** q) {
    *q = nullptr;  // each question reads the tables
    return true;
}

void ClosePortQuestions(PortQuestions*) {}

bool RealFindUdpPortHolders(UdpPortHolder* ports, size_t count, PortQuestions*) {
    std::lock_guard<std::mutex> one_at_a_time(g_reading);
    const bool read = g_no_owners.load(std::memory_order_relaxed) ? WithoutOwners(ports, count)
                                                                  : WithOwners(ports, count);
    if (!read) WSASetLastError(WSAENOBUFS);
    return read;
}

bool NamesUdpPortHolders() {
    if (seams::UdpPortHolders()) return true;  // a test's model names them
    // Wine's table gives every socket the process 0, can miss sockets bound a moment
    // ago, and has hung under concurrent reads: no answer from it can be relied on.
    static const bool wine =
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
    return !wine && !g_no_owners.load(std::memory_order_relaxed);
}

bool ThisProcessHolds(uint64_t socket) {
    return socket == GetCurrentProcessId();  // the socket names its process
}

Answer OneProcessHolds(uint64_t first, uint64_t second, uint64_t, PortQuestions*) {
    return first == second ? Answer::kYes : Answer::kNo;
}

bool FindUdpPortProgram(uint16_t port_net, uint32_t* pid, char* name, size_t size) {
    if (!NamesUdpPortHolders() || size == 0) return false;
    UdpPortHolder p;
    p.port_net = port_net;
    if (!RealFindUdpPortHolders(&p, 1, nullptr) || !p.held || !p.named) return false;
    *pid = static_cast<uint32_t>(p.holder);
    if (!ProcessName(static_cast<DWORD>(p.holder), name, size)) name[0] = '\0';
    return true;
}

}  // namespace nvx::os
