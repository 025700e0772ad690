#include "serve_round.h"

#include <cstring>

namespace nvx::tool {
namespace {

Outcome OutcomeOf(int32_t status) {
    switch (status) {
        case NVX_PROBE_UP:
            return Outcome::kUp;
        case NVX_PROBE_DOWN:
            return Outcome::kDown;
        case NVX_PROBE_BAD_ADDRESS:
            return Outcome::kBadAddress;
        case NVX_PROBE_UNRESOLVED:
            return Outcome::kUnresolved;
        case NVX_PROBE_NO_SOCKET:
            return Outcome::kNoSocket;
        case NVX_PROBE_SEND_FAILED:
            return Outcome::kSendFailed;
        default:
            return Outcome::kStopped;
    }
}

ProbeKind KindOf(int32_t probe) {
    switch (probe) {
        case NVX_PROBE_ICMP:
            return ProbeKind::kIcmp;
        case NVX_PROBE_SNMP:
            return ProbeKind::kSnmp;
        case NVX_PROBE_IPX:
            return ProbeKind::kIpx;
        default:
            return ProbeKind::kNone;
    }
}

AddressFamily FamilyOf(int32_t address_kind) {
    switch (address_kind) {
        case NVX_ADDRESS_IPV4:
            return AddressFamily::kIpv4;
        case NVX_ADDRESS_IPV6:
            return AddressFamily::kIpv6;
        case NVX_ADDRESS_IPX:
            return AddressFamily::kIpx;
        default:
            return AddressFamily::kNone;
    }
}

}  // namespace

bool RoundRunner::Run(const ServeTargets& targets, std::vector<RoundResult>* results) {
    texts_.clear();
    for (const ServeTarget& t : targets) texts_.push_back(t.address.c_str());
    NVX_ProbeResultEx stopped_result{};
    stopped_result.status = NVX_PROBE_STOPPED;
    raw_.assign(targets.size(), stopped_result);
    NVX_ProbeListOptions options{};
    options.size = sizeof options;
    options.tries = settings_.tries;
    options.timeout_ms = settings_.timeout_ms;
    options.interval_ms = settings_.interval_ms;
    options.in_flight = settings_.in_flight;
    options.community = settings_.community.empty() ? nullptr : settings_.community.c_str();
    options.stopper = stopper_;
    options.probe_with = settings_.probe_with;
    options.family = settings_.family;
    options.rounds = 1;
    NVX_ProbeListEx(texts_.data(), static_cast<int32_t>(texts_.size()), &options, raw_.data(),
                    sizeof(NVX_ProbeResultEx));
    results->resize(targets.size());
    bool stopped = false;
    for (size_t i = 0; i < targets.size(); ++i) {
        const NVX_ProbeResultEx& r = raw_[i];
        RoundResult& out = (*results)[i];
        out.outcome = OutcomeOf(r.status);
        out.probe = KindOf(r.probe);
        out.family = FamilyOf(r.address_kind);
        out.elapsed_us = r.status == NVX_PROBE_UP ? r.elapsed_us : 0;
        out.resolved.assign(r.address, strnlen(r.address, sizeof r.address));
        stopped = stopped || r.status == NVX_PROBE_STOPPED;
    }
    // A list none of whose targets could be probed still ends with every result told;
    // one that could not run at all leaves them as they were set: stopped.
    return !stopped;
}

}  // namespace nvx::tool
