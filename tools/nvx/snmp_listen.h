// nvx listen --snmp: each datagram decoded as an SNMP notification and printed as
// one line (or JSON object), informs answered, the community checked, never shown.
#pragma once

#include <cstdint>
#include <string>

#include "mib_names.h"
#include "nvx.h"

namespace nvx::tool {

struct TrapListenOptions {
    uint64_t count = 0;  // datagrams; 0: no limit
    bool json = false;
    bool ack = true;
    bool check_community = false;
    std::string community;
    OidNames names;
};

// Receives until Ctrl-C, the count, or a failure, then prints the counters on
// stderr: the exit status.
int ReceiveTraps(const std::string& command, const TrapListenOptions& options,
                 SharedPortBinding* binding);

}  // namespace nvx::tool
