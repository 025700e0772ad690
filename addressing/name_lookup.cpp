// Host look-ups behind the DNSLookup switch, the placeholder refusals and the
// name-service back-off. The host cache asks through these.
#include <cstring>

#include "addressing/address_lookup.h"
#include "addressing/name_backoff.h"
#include "addressing/placeholder.h"
#include "frame/library.h"
#include "frame/platform.h"
#include "frame/socket_numbers.h"
#include "frame/text.h"
#include "nvx.h"
#include "sockets/inet_text.h"
#include "sockets/name_service.h"

namespace {

// A text the name service may have refused only because it is a dotted address.
bool LooksDotted(const char* name) {
    return nvx::IsDecimalDigit(name[0]) && std::strchr(name, '.') != nullptr;
}

// A refusal by the start-up guard is no answer of the name service: such calls stop
// here and leave the back-off alone.
bool MayAsk() {
    return nvx::IsStarted() && nvx::DnsLookupEnabled();
}

// The address look-up; *asked tells whether the name service was reached (and the
// result booked), as opposed to a refusal of the switch, a placeholder or the back-off.
struct hostent* AskByAddr(const void* addr, int len, int type, struct hostent* out, bool* asked) {
    *asked = false;
    if (!MayAsk() || addr == nullptr || len < 4 || out == nullptr) return nullptr;
    uint32_t addr_net;
    std::memcpy(&addr_net, addr, sizeof addr_net);
    if (nvx::IsPlaceholderAddr(addr_net)) return nullptr;
    if (nvx::NameServiceSilenced()) return nullptr;
    *asked = true;
    struct hostent* found = nvx::HostByAddr(addr, len, type, out);
    // Only a look-up outside the back-off gets here.
    nvx::RecordNameServiceResult(found != nullptr, NVX_getlasterror(), false);
    return found;
}

}  // namespace

namespace nvx {

int AskNameAddresses(const char* name, os::NameAddresses* out) {
    if (!MayAsk() || name == nullptr || name[0] == '\0' || IsPlaceholderText(name)) return -1;
    // Unlike the IPv4 look-up, nothing is let through during the back-off: the
    // loopback texts it lets through are literals here, never asked.
    if (NameServiceSilenced()) return -1;
    const int rc = os::LookUpAddresses(name, out);
    RecordNameServiceResult(rc == 0, rc == 0 ? 0 : os::LastError(), false);
    return rc;
}

int AskAddressName(const NetAddress& a, char* name, size_t size) {
    if (!MayAsk() || NameServiceSilenced()) return -1;
    const int rc = os::LookUpAddressName(a, name, size);
    RecordNameServiceResult(rc == 0, rc == 0 ? 0 : os::LastError(), false);
    return rc;
}

}  // namespace nvx

extern "C" NVX_API struct hostent* NVX_gethostbyname(const char* name, struct hostent* out,
                                                     void* /*reserved*/) {
    if (!MayAsk() || name == nullptr || name[0] == '\0' || out == nullptr) return nullptr;
    if (nvx::IsPlaceholderText(name)) return nullptr;
    // The loopback text is still asked while the back-off runs.
    const bool during_backoff = nvx::NameServiceSilenced();
    if (during_backoff && std::strcmp(name, "127.0.0.1") != 0) return nullptr;
    struct hostent* found = nvx::HostByName(name, out);
    const int error = NVX_getlasterror();
    if (!found && LooksDotted(name)) {
        const uint32_t addr_net = nvx::ParseInetAddr(name);
        if (addr_net != nvx::kInetNone) {
            bool asked = false;
            struct hostent* by_addr =
                AskByAddr(&addr_net, nvx::kIpv4Length, nvx::kFamilyIpv4, out, &asked);
            // A second look-up that never reached the service books nothing; the name
            // look-up's own outcome must not go unbooked then (a failure of the service
            // would not extend the back-off, an answer would not end it).
            if (!asked) nvx::RecordNameServiceResult(false, error, during_backoff);
            return by_addr;
        }
    }
    nvx::RecordNameServiceResult(found != nullptr, error, during_backoff);
    return found;
}

extern "C" NVX_API struct hostent* NVX_gethostbyaddr(const void* addr, int len, int type,
                                                     struct hostent* out, void* /*reserved*/) {
    bool asked = false;
    return AskByAddr(addr, len, type, out, &asked);
}
