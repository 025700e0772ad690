/*
 * Translates a method name into the numbers needed to open a socket. The exported call finds the
 * row by name, copies its family, type and protocol, and then lets PortFor choose between the
 * row's own port and one from a second, smaller table keyed by device port. Both tables are
 * constant, so look-ups share no changing state, and only the exported call requires start-up.
 */
#include "addressing/method_table.h"

#include "frame/library.h"
#include "frame/text.h"
#include "nvx.h"

namespace nvx {
namespace {

// Short names of the socket numbers, so that each row of the table fits one line.
constexpr int32_t kIp = kFamilyIpv4;
constexpr int32_t kIpx = kFamilyIpx;
constexpr int32_t kStream = kTypeStream, kDgram = kTypeDatagram, kRaw = kTypeRaw,
                  kSeqPacket = kTypeSeqPacket;

// The extra element is the null-named row that ends FindMethod's loop. A row added without raising
// kMethodCount takes that place, and the loop then runs past the array.
constexpr MethodEntry kTable[kMethodCount + 1] = {
#define NVX_METHOD_ROW(name, family, type, protocol, port) {name, family, type, protocol, port},
#include "addressing/method_rows.h"
#undef NVX_METHOD_ROW
    {nullptr, 0, 0, 0, 0},
};

struct DevicePorts {
    const char* name;
    int32_t ports[3];  // device ports 1, 2 and 3
};

constexpr DevicePorts kDevicePorts[] = {
    {"printtcp", {9100, 9101, 9102}},      {"printspx", {0x400C, 0x401C, 0x402C}},
    {"rcfg", {0x400C, 0x401C, 0x402C}},    {"scantcp", {9290, 9291, 9292}},
    {"scanspx", {0x400D, 0x401D, 0x402D}},
};

}  // namespace

const MethodEntry* MethodTable() {
    return kTable;
}

const MethodEntry* FindMethod(const char* name) {
    if (!name) return nullptr;
    for (const MethodEntry* row = kTable; row->name; ++row) {
        if (EqualsNoCase(row->name, name)) return row;
    }
    return nullptr;
}

bool DevicePortOf(const char* name, int32_t device_port, int32_t* port) {
    for (const DevicePorts& row : kDevicePorts) {
        if (!EqualsNoCase(row.name, name)) continue;
        // For "scantcp", device ports 0 and 1 give 9290, 2 gives 9291, and 4 gives -1.
        if (device_port == 0) device_port = 1;
        *port = (device_port >= 1 && device_port <= 3) ? row.ports[device_port - 1] : -1;
        return true;
    }
    return false;
}

bool PortFor(const MethodEntry& row, int32_t device_port, int32_t* port) {
    *port = row.port;
    int32_t device_port_value = 0;
    // Other methods ignore the device port, even one out of range: "http" with 7 still gives 80.
    if (!DevicePortOf(row.name, device_port, &device_port_value)) return true;
    if (device_port_value < 0) return false;  // the port keeps the row's 0
    *port = device_port_value;
    return true;
}

}  // namespace nvx

extern "C" NVX_API int NVX_GetSocketInfoByMethod(const char* method, int device_port, int* family,
                                                 int* type, int* protocol, int* port) {
    if (!nvx::IsStarted()) return -1;
    if (!family || !type || !protocol || !port) return -1;
    const nvx::MethodEntry* row = nvx::FindMethod(method);
    if (!row) return -1;
    *family = row->family;
    *type = row->type;
    *protocol = row->protocol;
    int32_t row_port = 0;
    // A device port out of range returns -1 only after all four outputs are written; the earlier
    // failures leave them untouched.
    const bool ok = nvx::PortFor(*row, device_port, &row_port);
    *port = row_port;
    return ok ? 0 : -1;
}
