#include "probes/list_targets.h"

#include "addressing/address_token.h"
#include "addressing/fill_addr.h"
#include "addressing/host_cache.h"
#include "addressing/method_table.h"
#include "addressing/placeholder.h"
#include "frame/portability.h"
#include "frame/socket_numbers.h"
#include "probes/probes.h"
#include "sockets/inet6_text.h"

namespace nvx {
namespace {

void Fail(RoundResult* r, int32_t status) {
    *r = RoundResult{};
    r->status = status;
}

// The IPX targets' method, looked up once per list: null when the table lacks it.
struct IpxMethod {
    const MethodEntry* row;
    int32_t port;
};

IpxMethod LookUpIpxMethod() {
    IpxMethod m{FindMethod(kDiagMethod), 0};
    if (m.row && !PortFor(*m.row, 0, &m.port)) m.row = nullptr;
    return m;
}

// The one fill of a target from its classified text: IPX texts by the IPX method,
// every other kind as IPv4 (dotted at once, names through the host cache).
bool FillTarget(const AddressText& text, const IpxMethod& ipx, ListTarget* t) {
    if (text.token == NVX_TOKEN_IPX) {
        if (!ipx.row || IsAllOnesNetwork(text.text)) return false;
        if (!FillAddr(text, ipx.row->family, ipx.port, &t->addr)) return false;
        t->family = Family::kIpx;
        return true;
    }
    if (!FillAddr(text, kFamilyIpv4, 0, &t->addr)) return false;
    t->family = Family::kIp;
    t->placeholder = IsPlaceholderAddr(t->addr.addr_net());
    return true;
}

// A target at an address of either family, as the host cache's second store gave it.
void FillFromAddress(const NetAddress& a, ListTarget* t, RoundResult* r) {
    if (a.is_ipv6()) {
        r->ipv6 = a;
        r->ipv6.port_net = 0;
        t->family = Family::kIp6;
        return;
    }
    t->addr = SockAddr16::Ipv4(a.ipv4_net(), 0);
    t->family = Family::kIp;
    t->placeholder = IsPlaceholderAddr(a.ipv4_net());
}

// A name at the address the list's family asks for. IPv4 answers come from the host
// cache as they always have; IPv6 ones (and, for IPv6 first, IPv4 ones after them)
// from its second store.
bool FillName(const AddressText& text, int32_t family, const IpxMethod& ipx, ListTarget* t,
              RoundResult* r) {
    if (family == kFamilyIpv4Alone || family == NVX_FAMILY_IPV4_ONLY)
        return FillTarget(text, ipx, t);
    if (family == NVX_FAMILY_IPV4_FIRST && FillTarget(text, ipx, t)) return true;
    const FamilyOrder order =
        family == NVX_FAMILY_IPV6_FIRST ? FamilyOrder::kIpv6First : FamilyOrder::kIpv6Only;
    os::NameAddresses found;
    if (ResolveAddresses(text.text, order, &found) != ResolveStatus::kResolved) return false;
    FillFromAddress(found.addrs[0], t, r);
    return true;
}

// An IPv6 literal of a list that takes them; false for a text that can only be meant
// as one but is none.
bool FillIpv6Literal(const char* text, ListTarget* t, RoundResult* r) {
    NetAddress a;
    if (!ParseIpLiteral(text, &a) || !a.is_ipv6()) return false;
    FillFromAddress(a, t, r);
    return true;
}

struct NameWork {
    const char* const* texts;
    int32_t count;
    int32_t family;
    ListTarget* targets;
    RoundResult* results;
    const std::atomic<bool>* stop;
    IpxMethod ipx;
    std::atomic<int32_t> next{0};
};

// A text left to the resolvers was classified a name (or a bare MAC text, which the
// fill also sends to the host cache): it is not classified again.
AddressText AsName(const char* text) {
    return {text, NVX_TOKEN_NAME};
}

bool IsName(const ListTarget& t, const RoundResult& r) {
    return t.family == Family::kNone && r.status == NVX_PROBE_DOWN;
}

// Takes the next name of the list until none is left.
uint32_t ResolveNames(void* arg) {
    auto* work = static_cast<NameWork*>(arg);
    for (;;) {
        const int32_t i = work->next.fetch_add(1);
        if (i >= work->count) return 0;
        ListTarget& t = work->targets[i];
        RoundResult& r = work->results[i];
        if (!IsName(t, r)) continue;
        if (work->stop->load(std::memory_order_relaxed)) {
            Fail(&r, NVX_PROBE_STOPPED);
        } else if (!FillName(AsName(work->texts[i]), work->family, work->ipx, &t, &r)) {
            Fail(&r, NVX_PROBE_UNRESOLVED);
        }
    }
}

}  // namespace

void PrepareTargets(const char* const* texts, int32_t count, int32_t family,
                    OwnedArray<ListTarget>& targets, RoundResult* results,
                    const std::atomic<bool>* stop) {
    const IpxMethod ipx = LookUpIpxMethod();
    int32_t names = 0;
    for (int32_t i = 0; i < count; ++i) {
        const AddressText text = AddressText::Of(texts[i]);
        // DOWN until known: a name still to resolve is marked by it (see IsName).
        Fail(&results[i], NVX_PROBE_DOWN);
        if (family != kFamilyIpv4Alone && text.token != NVX_TOKEN_IPX && LooksLikeIpv6(texts[i])) {
            if (!FillIpv6Literal(texts[i], &targets[i], &results[i]))
                Fail(&results[i], NVX_PROBE_BAD_ADDRESS);
            continue;
        }
        switch (text.token) {
            case NVX_TOKEN_IPX:
            case NVX_TOKEN_IP:
                if (!FillTarget(text, ipx, &targets[i])) Fail(&results[i], NVX_PROBE_BAD_ADDRESS);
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
    NameWork work{texts, count, family, &targets[0], results, stop, ipx};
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
