// Start-up and clean-up. Both entry pairs share one start-up count; the tear-down at
// count 1 is the one of the function called.
#include <atomic>

#include "addressing/host_cache.h"
#include "frame/kvstore.h"
#include "frame/library.h"
#include "frame/platform.h"
#include "frame/portability.h"
#include "frame/protocol_probe.h"
#include "frame/registry_switches.h"
#include "nvx.h"
#include "sockets/ipx_layer.h"

namespace nvx {
namespace {

// Winsock packs the granted version with the major number in the low byte.
constexpr uint8_t kSocketsMajor = 1;
constexpr uint8_t kSocketsMinor = 1;
constexpr uint16_t kSocketsVersion = kSocketsMajor | (kSocketsMinor << 8);

// Start-up and clean-up never overlap other calls, but other threads read these
// while the library runs: atomics keep those reads well defined.
std::atomic<int32_t> g_count{0};
std::atomic<Lock*> g_library_lock{nullptr};
std::atomic<int> g_dns_lookup{1};
std::atomic<int> g_arp_route_execution{1};
std::atomic<int> g_ip_supported{0};
std::atomic<int> g_ipx_supported{0};

void ApplySwitches() {
    SwitchTexts texts;
    ReadSwitchTexts(&texts);
    g_dns_lookup = IsOffWord(texts.dns_lookup) ? 0 : 1;
    g_arp_route_execution = IsOffWord(texts.arp_route_execution) ? 0 : 1;
}

void ApplyProtocolProbe() {
    ProtocolFlags flags{g_ipx_supported.load(), g_ip_supported.load()};
    ProbeProtocols(&flags);
    g_ipx_supported = flags.ipx;
    g_ip_supported = flags.ip;
}

}  // namespace

bool IsStarted() {
    return g_count.load(std::memory_order_acquire) > 0;
}
Lock* LibraryLock() {
    return g_library_lock.load(std::memory_order_acquire);
}
bool DnsLookupEnabled() {
    return g_dns_lookup.load() != 0;
}
bool ArpRouteExecutionEnabled() {
    return g_arp_route_execution.load() != 0;
}
int IpSupported() {
    return g_ip_supported.load();
}
int IpxSupported() {
    return g_ipx_supported.load();
}

}  // namespace nvx

using nvx::g_count;

extern "C" NVX_API int _NVX_startup(void) {
    if (g_count > 0) {
        ++g_count;
        return 0;
    }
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
    nvx::g_library_lock = lock;
    g_count = 1;
    return 0;
}

extern "C" NVX_API int _NVX_cleanup(void) {
    int32_t count = g_count;
    if (count <= 0) return -1;
    if (count > 1) {
        --g_count;
        return 0;
    }
    int result = nvx::os::StopSockets();
    // Windows closes every socket with the socket layer; its handles may come back.
    nvx::ipx::ForgetAll();
    g_count = 0;
    nvx::DestroyLock(nvx::g_library_lock.exchange(nullptr));
    return result;
}

extern "C" NVX_API int NVX_startup(void) {
    if (g_count > 0) {
        ++g_count;
        return 0;
    }
    int result = _NVX_startup();
    if (result != 0) return result;
    // Neither the registry nor the probe can make a started library fail. The IPX
    // setting comes first: the probe then finds out whether family 6 sockets open.
    nvx::ApplySwitches();
    nvx::ipx::ApplySetting();
    nvx::ApplyProtocolProbe();
    return 0;
}

extern "C" NVX_API int NVX_cleanup(void) {
    int32_t count = g_count;
    if (count <= 0) return -1;
    if (count > 1) {
        --g_count;
        return 0;
    }
    nvx::PurgeHostCache();
    (void)_NVX_cleanup();
    g_count = 0;
    NVX_MaskSigPipeErrors();
    nvx::FlushKeyValueStore();
    nvx::DestroySecondStoreLock();
    return 0;
}
