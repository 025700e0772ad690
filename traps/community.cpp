// Where a message's community lies, read from its first fields alone: a message that
// is no notification, or breaks down further on, still carries the credential.
#include "nvx.h"
#include "traps/ber.h"

namespace {

using nvx::ber::Reader;
using nvx::ber::Tlv;

bool FindCommunity(const uint8_t* data, size_t size, uint32_t* offset, uint32_t* length) {
    Reader whole{data, data + size};
    Tlv message, version, community;
    if (nvx::ber::Expect(&whole, nvx::ber::kSequence, &message) != NVX_SNMP_OK) return false;
    Reader r{message.value, message.value + message.length};
    if (nvx::ber::Expect(&r, NVX_SNMP_INTEGER, &version) != NVX_SNMP_OK) return false;
    if (version.length != 1 || version.value[0] > NVX_SNMP_VERSION_2C) return false;
    if (nvx::ber::Expect(&r, NVX_SNMP_OCTET_STRING, &community) != NVX_SNMP_OK) return false;
    *offset = static_cast<uint32_t>(community.value - data);
    *length = static_cast<uint32_t>(community.length);
    return true;
}

}  // namespace

extern "C" NVX_API int NVX_SnmpCommunityAt(const void* data, int len, uint32_t* offset,
                                           uint32_t* length) {
    if (!data || len < 0 || !offset || !length) return -1;
    return FindCommunity(static_cast<const uint8_t*>(data), static_cast<size_t>(len), offset,
                         length)
               ? 0
               : -1;
}
