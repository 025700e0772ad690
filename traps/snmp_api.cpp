// The exported decoder: a flat record from one allocation, released by one call.
#include "nvx.h"
#include "traps/decoded.h"

extern "C" NVX_API int NVX_SnmpDecode(const void* data, int len, NVX_SnmpMessage** out) {
    if (out) *out = nullptr;
    if (!data || !out || len < 0) return -1;
    nvx::snmp::Decoded* d = nullptr;
    const int result =
        nvx::snmp::DecodeMessage(static_cast<const uint8_t*>(data), static_cast<size_t>(len), &d);
    if (result == NVX_SNMP_OK) *out = &d->message;
    return result;
}

extern "C" NVX_API void NVX_SnmpRelease(NVX_SnmpMessage* message) {
    nvx::snmp::ReleaseDecoded(reinterpret_cast<nvx::snmp::Decoded*>(message));
}
