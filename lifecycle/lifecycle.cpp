// Start-up and clean-up. Both entry pairs share one start-up count; the tear-down at
// count 1 is the one of the function called.
#include "addressing/host_cache.h"
#include "frame/kvstore.h"
#include "frame/library.h"
#include "frame/platform.h"
#include "frame/portability.h"
#include "frame/registry_switches.h"
#include "ipxudp/ipx_layer.h"
#include "lifecycle/protocol_probe.h"
#include "nvx.h"
#include "sharedport/live_bindings.h"

namespace nvx {
namespace {

// Winsock packs the granted version with the major number in the low byte.
constexpr uint8_t kSocketsMajor = 1;
constexpr uint8_t kSocketsMinor = 1;
constexpr uint16_t kSocketsVersion = kSocketsMajor | (kSocketsMinor << 8);

bool ApplySwitches() {
    SwitchTexts texts;
    if (!ReadSwitchTexts(&texts)) return false;
    SetSwitches(!IsOffWord(texts.dns_lookup), !IsOffWord(texts.arp_route_execution));
    return true;
}

void ApplyProtocolProbe() {
    ProtocolFlags flags{IpxSupported(), IpSupported()};
    ProbeProtocols(&flags);
    SetSupportFlags(flags.ip, flags.ipx);
}

// A start-up or clean-up that only moves the count: true when it did.
bool CountedStartup() {
    const int32_t count = StartCount();
    if (count <= 0) return false;
    SetStartCount(count + 1);
    return true;
}

// A clean-up that only moves the count down, or fails for a library not started:
// true when it did, *result holding its answer.
bool CountedCleanup(int* result) {
    const int32_t count = StartCount();
    if (count > 1) SetStartCount(count - 1);
    *result = count > 0 ? 0 : -1;
    return count != 1;
}

}  // namespace
}  // namespace nvx

extern "C" NVX_API int _NVX_startup(void) {
    if (nvx::CountedStartup()) return 0;
    uint16_t granted = 0;
    int err = nvx::os::StartSockets(nvx::kSocketsMajor, nvx::kSocketsMinor, &granted);
    if (err != 0) return err;
    if (granted != nvx::kSocketsVersion) {
        nvx::os::StopSockets();
        return -1;
    }
    // Running on without the library lock would leave its users unserialised:
    // undo the start and fail instead.
    nvx::Lock* lock = nullptr;
    if (nvx::CreateLock(&lock) != 0) {
        nvx::os::StopSockets();
        return -1;
    }
    nvx::SetLibraryLock(lock);
    nvx::SetStartCount(1);
    return 0;
}

extern "C" NVX_API int _NVX_cleanup(void) {
    if (int counted = 0; nvx::CountedCleanup(&counted)) return counted;
    // While the socket layer still runs: a live binding's owner hands the port on and
    // every binding closes its own sockets; the callers' records stay for their unbind.
    nvx::ReleaseLiveBindings();
    int result = nvx::os::StopSockets();
    // Windows closes every socket with the socket layer; its handles may come back.
    nvx::ipx::ForgetAll();
    nvx::SetStartCount(0);
    nvx::DestroyLock(nvx::TakeLibraryLock());
    return result;
}

extern "C" NVX_API int NVX_startup(void) {
    if (nvx::CountedStartup()) return 0;
    int result = _NVX_startup();
    if (result != 0) return result;
    // A registry that holds settings it cannot read fails the start rather than run
    // with settings the administrator did not choose. The probe cannot fail it. The
    // IPX setting comes first: the probe then finds out whether family 6 sockets open.
    if (!nvx::ApplySwitches()) {
        (void)_NVX_cleanup();
        return -1;
    }
    nvx::ipx::ApplySetting();
    nvx::ApplyProtocolProbe();
    return 0;
}

extern "C" NVX_API int NVX_cleanup(void) {
    if (int counted = 0; nvx::CountedCleanup(&counted)) return counted;
    nvx::PurgeHostCache();
    (void)_NVX_cleanup();
    nvx::SetStartCount(0);
    nvx::FlushKeyValueStore();
    nvx::DestroySecondStoreLock();
    return 0;
}
