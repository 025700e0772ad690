#include "probes/list_targets.h"

#include <cctype>

#include "addressing/placeholder.h"
#include "frame/portability.h"

namespace nvx {
namespace {

constexpr int kFamilyIpv4 = 2;

void Fail(NVX_ProbeResult* r, int32_t status) {
    *r = NVX_ProbeResult{};
    r->status = status;
}

// "ffffffff." in any case: the all-ones network, which the IPX probe refuses.
bool OnAllOnesNetwork(const char* text) {
    static const char kPrefix[] = "ffffffff.";
    for (int i = 0; kPrefix[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != kPrefix[i]) return false;
    return true;
}

bool FillIpx(const char* text, ListTarget* t) {
    int family, type, protocol, port;
    if (NVX_GetSocketInfoByMethod("diag", 0, &family, &type, &protocol, &port) != 0) return false;
    if (OnAllOnesNetwork(text) || NVX_FillAddr(text, family, port, t->addr.sa()) != 0) return false;
    t->family = Family::kIpx;
    return true;
}

bool FillIp(const char* text, ListTarget* t) {
    if (NVX_FillAddr(text, kFamilyIpv4, 0, t->addr.sa()) != 0) return false;
    t->family = Family::kIp;
    t->placeholder = IsPlaceholderAddr(t->addr.addr_net());
    return true;
}

struct NameWork {
    const char* const* texts;
    int32_t count;
    ListTarget* targets;
    NVX_ProbeResult* results;
    const std::atomic<bool>* stop;
    std::atomic<int32_t> next{0};
};

bool IsName(const ListTarget& t, const NVX_ProbeResult& r) {
    return t.family == Family::kNone && r.status == NVX_PROBE_DOWN;
}

// Takes the next name of the list until none is left.
uint32_t ResolveNames(void* arg) {
    auto* work = static_cast<NameWork*>(arg);
    for (;;) {
        const int32_t i = work->next.fetch_add(1);
        if (i >= work->count) return 0;
        ListTarget& t = work->targets[i];
        NVX_ProbeResult& r = work->results[i];
        if (!IsName(t, r)) continue;
        if (work->stop->load(std::memory_order_relaxed)) {
            Fail(&r, NVX_PROBE_STOPPED);
        } else if (!FillIp(work->texts[i], &t)) {
            Fail(&r, NVX_PROBE_UNRESOLVED);
        }
    }
}

}  // namespace

void PrepareTargets(const char* const* texts, int32_t count, OwnedArray<ListTarget>& targets,
                    NVX_ProbeResult* results, const std::atomic<bool>* stop) {
    int32_t names = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char* text = texts[i];
        ListTarget& t = targets[i];
        // DOWN until known: a name still to resolve is marked by it (see IsName).
        Fail(&results[i], NVX_PROBE_DOWN);
        switch (text ? NVX_GetTokenType(text) : NVX_TOKEN_NONE) {
            case NVX_TOKEN_IPX:
                if (!FillIpx(text, &t)) Fail(&results[i], NVX_PROBE_BAD_ADDRESS);
                break;
            case NVX_TOKEN_IP:
                if (!FillIp(text, &t)) Fail(&results[i], NVX_PROBE_BAD_ADDRESS);
                break;
            case NVX_TOKEN_NAME:
            case NVX_TOKEN_MAC:
                ++names;
                break;
            default:
                Fail(&results[i], NVX_PROBE_BAD_ADDRESS);
                break;
        }
    }
    if (names == 0) return;
    NameWork work{texts, count, &targets[0], results, stop};
    ThreadHandle threads[kListResolvers] = {};
    const int wanted = names < kListResolvers ? names : kListResolvers;
    int started = 0;
    // The calling thread resolves too, so that no thread at all still works.
    for (; started < wanted - 1; ++started)
        if (nvx::StartThread(&threads[started], ResolveNames, &work, 0) != 0) break;
    ResolveNames(&work);
    for (int i = 0; i < started; ++i) {
        uint32_t code;
        nvx::JoinThread(&code, threads[i]);
    }
}

}  // namespace nvx
