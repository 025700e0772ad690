// Pinning a placeholder address to a device's MAC address in the host's tables.
// Both operations run with the library lock held: they share the last MAC target.
#pragma once

#include <cstdint>

namespace nvx {

// Pins target (dotted text) to the 6-byte mac and routes it through the local
// host's address, by the "arp -s" and "route add" commands. A target other than
// 255.255.255.255 becomes the last MAC target first; when it already is, with the
// same mac, nothing runs. True when the entries are in place (or taken as in place).
bool SetupArpRoute(const char* target_text, const uint8_t* mac);

// Removes target's route and address-resolution entry ("route delete", "arp -d").
// Outcomes are not reported.
void RemoveArpRoute(const char* target_text);

}  // namespace nvx
