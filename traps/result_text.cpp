// One short name per decode result, for messages and counters.
#include <iterator>

#include "nvx.h"

namespace {

constexpr const char* kTexts[] = {
    "decoded",
    "truncated",
    "indefinite length",
    "reserved length form",
    "length past the end",
    "nested too deep",
    "trailing bytes",
    "unexpected tag",
    "missing field",
    "integer too long",
    "integer not minimal",
    "value out of range",
    "empty OID",
    "OID sub-identifier over 2^32-1",
    "bad OID sub-identifier",
    "OID too long",
    "bad value length",
    "binding without a value",
    "unknown SNMP version",
    "not a notification",
    "no sysUpTime.0 and snmpTrapOID.0",
    "out of memory",
};
static_assert(std::size(kTexts) == NVX_SNMP_E_NO_MEMORY + 1);

}  // namespace

extern "C" NVX_API const char* NVX_SnmpResultText(int result) {
    if (result < 0 || result >= static_cast<int>(std::size(kTexts))) return "unknown result";
    return kTexts[result];
}
