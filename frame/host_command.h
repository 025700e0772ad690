// The four command lines that change the host's address-resolution table and routes,
// read back into their parts, so that a platform without the "arp" and "route"
// programs can carry them out with its own means. Only the exact forms the library
// builds are accepted: a single blank between words, canonical dotted addresses
// (no leading zeros) and a MAC address as six hex pairs joined by '-'.
#pragma once

#include <cstdint>

namespace nvx {

enum class HostCommandKind {
    kPinNeighbour,     // "arp -s <target> <mac>"
    kAddHostRoute,     // "route add <target> <local address>"
    kDeleteHostRoute,  // "route delete <target>"
    kDeleteNeighbour,  // "arp -d <target>"
};

struct HostCommand {
    HostCommandKind kind;
    uint8_t target[4];  // in the order written (network byte order)
    uint8_t local[4];   // kAddHostRoute only
    uint8_t mac[6];     // kPinNeighbour only
};

// True when line is one of the four forms; *out then holds its parts.
bool ParseHostCommand(const char* line, HostCommand* out);

}  // namespace nvx
