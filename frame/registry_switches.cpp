#include "frame/registry_switches.h"

#include "frame/platform.h"
#include "frame/portability.h"
#include "frame/text.h"

namespace nvx {
namespace {

void ReadOneSwitch(os::RegistryKey* key, bool writable, const char* name, char* text) {
    char buf[kSwitchTextSize];
    buf[0] = '\0';
    // A value longer than the buffer arrives cut to 127 characters: it is the
    // administrator's value, so it is kept (cut), never replaced.
    const int read = os::ReadStringValue(key, name, buf, sizeof buf);
    if (read != 0) buf[0] = '\0';
    // Only a missing or empty value is filled in: one that could not be read (no
    // memory, say) may hold the administrator's setting, which must survive.
    if (buf[0] == '\0' && writable && read != os::kValueUnreadable) {
        BoundedCopy(buf, kEnableWord, sizeof buf);
        // A failing write changes nothing: the switch is on either way.
        (void)os::WriteStringValue(key, name, buf);
    }
    BoundedCopy(text, buf, kSwitchTextSize);
}

}  // namespace

bool IsOffWord(const char* text) {
    static constexpr const char* kOffWords[] = {"Disable", "0", "Off", "False"};
    for (const char* word : kOffWords) {
        if (EqualsNoCase(text, word)) return true;
    }
    return false;
}

void ReadSwitchTexts(SwitchTexts* out) {
    out->dns_lookup[0] = '\0';
    out->arp_route_execution[0] = '\0';
    os::KeyAccess access = os::KeyAccess::kReadOnly;
    os::RegistryKey* key = os::OpenMachineKey(kConfigKeyPath, &access);
    if (!key) return;
    const bool writable = access == os::KeyAccess::kFull;
    ReadOneSwitch(key, writable, kDnsLookupValue, out->dns_lookup);
    ReadOneSwitch(key, writable, kArpRouteExecutionValue, out->arp_route_execution);
    os::CloseKey(key);
}

}  // namespace nvx
