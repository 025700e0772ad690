#include "frame/registry_switches.h"

#include "frame/platform.h"
#include "frame/portability.h"
#include "frame/text.h"

namespace nvx {
namespace {

// False when the value may hold a setting that could not be read.
bool ReadOneSwitch(os::RegistryKey* key, bool writable, const char* name, char* text) {
    char buf[kSwitchTextSize];
    buf[0] = '\0';
    // A value longer than the buffer arrives cut to 127 characters: it is the
    // administrator's value, so it is kept (cut), never replaced.
    const int read = os::ReadStringValue(key, name, buf, sizeof buf);
    // One that could not be read (no memory, say) may hold the administrator's
    // setting: it is neither replaced nor taken as unset.
    if (read == os::kValueUnreadable) return false;
    if (read != 0) buf[0] = '\0';
    if (buf[0] == '\0' && writable) {
        BoundedCopy(buf, kEnableWord, sizeof buf);
        // A failing write changes nothing: the switch is on either way.
        (void)os::WriteStringValue(key, name, buf);
    }
    BoundedCopy(text, buf, kSwitchTextSize);
    return true;
}

}  // namespace

bool IsOffWord(const char* text) {
    static constexpr const char* kOffWords[] = {"Disable", "0", "Off", "False"};
    for (const char* word : kOffWords) {
        if (EqualsNoCase(text, word)) return true;
    }
    return false;
}

bool ReadSwitchTexts(SwitchTexts* out) {
    out->dns_lookup[0] = '\0';
    out->arp_route_execution[0] = '\0';
    os::KeyAccess access = os::KeyAccess::kReadOnly;
    os::RegistryKey* key = os::OpenMachineKey(kConfigKeyPath, &access);
    if (!key) return access != os::KeyAccess::kUnreadable;
    const bool writable = access == os::KeyAccess::kFull;
    const bool read =
        ReadOneSwitch(key, writable, kDnsLookupValue, out->dns_lookup) &&
        ReadOneSwitch(key, writable, kArpRouteExecutionValue, out->arp_route_execution);
    os::CloseKey(key);
    return read;
}

}  // namespace nvx
