// A decoded SNMP notification as nvx listen --snmp prints it: one line of text, or
// one JSON object, with every field a trap receiver shows. The community is never
// shown; only whether it matched.
#pragma once

#include <string>

#include "mib_names.h"
#include "nvx.h"

namespace nvx::tool {

enum class CommunityCheck { kNone, kMatched };

// Where and when a message came, and how its community was judged.
struct TrapOrigin {
    std::string time;  // with its zone
    std::string address;
    uint16_t port = 0;
    CommunityCheck community = CommunityCheck::kNone;
};

// An OID in dotted decimal with a leading dot, or by the name names give it.
std::string OidText(const NVX_SnmpOid& oid, const OidNames& names);
// "TYPE: value" for a binding's value ("NULL" alone, the exceptions by their names).
std::string ValueText(const NVX_SnmpValue& value, const OidNames& names);

std::string TrapLine(const NVX_SnmpMessage& m, const TrapOrigin& origin, const OidNames& names);
std::string TrapJson(const NVX_SnmpMessage& m, const TrapOrigin& origin, const OidNames& names);

// A datagram that did not decode, with the reason the decoder named.
std::string MalformedLine(const TrapOrigin& origin, const char* reason, size_t size);
std::string MalformedJson(const TrapOrigin& origin, const char* reason, size_t size);

}  // namespace nvx::tool
