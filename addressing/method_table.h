// The fixed table of method names: the kind of socket each name stands for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/socket_numbers.h"

namespace nvx {

struct MethodEntry {
    const char* name;  // unique; matched without regard to letter case
    int32_t family;    // 2 IPv4, 6 IPX
    int32_t type;      // 1 stream, 2 datagram, 3 raw, 5 sequenced packet
    int32_t protocol;  // passed to socket creation as it stands
    int32_t port;      // host byte order (IPX: socket number); 0 where none
};

inline constexpr size_t kMethodCount = 38;

// The rows in table order, followed by one row with a null name.
const MethodEntry* MethodTable();
// The first row whose name equals name without regard to case; null for none or a
// null name. Needs no start-up.
const MethodEntry* FindMethod(const char* name);
// For the methods whose port depends on the device port (1-3, 0 meaning 1): true and
// the port in *port, or true and -1 for a device port out of range. False for every
// other method.
bool DevicePortOf(const char* name, int32_t device_port, int32_t* port);
// The port of the row for the device port, in *port: the device's port for the
// methods that have them, the row's own otherwise. False for a device port out of
// range, *port then holding the row's own.
bool PortFor(const MethodEntry& row, int32_t device_port, int32_t* port);

}  // namespace nvx
