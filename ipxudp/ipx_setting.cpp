// The IPX layer's on/off setting: a value in the library's registry key, overridden
// by an environment variable. Off unless one of them says on.
#include "frame/platform.h"
#include "frame/registry_switches.h"
#include "frame/text.h"
#include "ipxudp/ipx_layer.h"

namespace nvx::ipx {
namespace {

bool IsOnWord(const char* text) {
    static constexpr const char* kOnWords[] = {"Enable", "1", "On", "True"};
    for (const char* word : kOnWords) {
        if (EqualsNoCase(text, word)) return true;
    }
    return false;
}

// The registry value, read only (the setting is never written back), or "".
void ReadRegistryValue(char* buf, size_t size) {
    buf[0] = '\0';
    os::KeyAccess access = os::KeyAccess::kReadOnly;
    os::RegistryKey* key = os::OpenMachineKey(kConfigKeyPath, &access);
    if (!key) return;
    if (os::ReadStringValue(key, kRegistryValue, buf, size) != 0) buf[0] = '\0';
    os::CloseKey(key);
}

}  // namespace

void ApplySetting() {
    char value[kSwitchTextSize];
    if (os::GetEnv(kEnvironmentVariable, value, sizeof value) != 0)
        ReadRegistryValue(value, sizeof value);
    SetEnabled(IsOnWord(value));
}

}  // namespace nvx::ipx
