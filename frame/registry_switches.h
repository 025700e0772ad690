// The two on/off switches an administrator sets in the configuration registry.
#pragma once

#include <cstddef>

namespace nvx {

inline constexpr char kConfigKeyPath[] = "Software\\Kestrova\\Lumenfleet";
inline constexpr char kDnsLookupValue[] = "DNSLookup";
inline constexpr char kArpRouteExecutionValue[] = "ArpRouteExecution";
// What a missing or empty value is set to, so that an administrator finds it.
inline constexpr char kEnableWord[] = "Enable";
// Room for 127 characters and the terminator.
inline constexpr size_t kSwitchTextSize = 128;

// True when the whole text is "Disable", "0", "Off" or "False" in any letter case.
bool IsOffWord(const char* text);

struct SwitchTexts {
    char dns_lookup[kSwitchTextSize];
    char arp_route_execution[kSwitchTextSize];
};

// Reads both values. A key that does not exist gives two empty texts. A value that is
// missing or empty is written back as "Enable" only when the key could be opened for
// writing; a key open for reading only is read and never written. False when the
// registry or a value could not be read, so that no one's setting is silently lost.
bool ReadSwitchTexts(SwitchTexts* out);

}  // namespace nvx
