// The socket numbers portable code uses, one name each. They are the numbers callers
// pass and the method table carries, the same on every platform the library is built
// for; numbers that differ between platforms come from os::Consts().
#pragma once

#include <cstdint>

namespace nvx {

// Address families (also the address type of a host record).
inline constexpr int kFamilyIpv4 = 2;
inline constexpr int kFamilyIpx = 6;
// Socket types.
inline constexpr int kTypeStream = 1;
inline constexpr int kTypeDatagram = 2;
inline constexpr int kTypeRaw = 3;
inline constexpr int kTypeSeqPacket = 5;
// Bytes of an IPv4 address.
inline constexpr int kIpv4Length = 4;

}  // namespace nvx
