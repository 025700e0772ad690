#include "serve_round.h"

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

}  // namespace

bool RoundRunner::Run(const ServeTargets& targets, std::vector<RoundResult>* results) {
    texts_.clear();
    for (const ServeTarget& t : targets) texts_.push_back(t.address.c_str());
    raw_.assign(targets.size(), NVX_ProbeResult{NVX_PROBE_STOPPED, NVX_PROBE_NONE, 0, 0});
    NVX_ProbeOptions options{};
    options.tries = settings_.tries;
    options.timeout_ms = settings_.timeout_ms;
    options.interval_ms = settings_.interval_ms;
    options.in_flight = settings_.in_flight;
    options.stopper = stopper_;
    NVX_ProbeList(texts_.data(), static_cast<int32_t>(texts_.size()), &options, raw_.data());
    results->resize(targets.size());
    bool stopped = false;
    for (size_t i = 0; i < targets.size(); ++i) {
        const NVX_ProbeResult& r = raw_[i];
        RoundResult& out = (*results)[i];
        out.outcome = OutcomeOf(r.status);
        out.probe = KindOf(r.probe);
        out.elapsed_us = uint64_t{r.elapsed_ms} * 1000;
        const bool probed =
            out.outcome != Outcome::kBadAddress && out.outcome != Outcome::kUnresolved;
        out.resolved = targets[i].literal && probed ? targets[i].address : std::string();
        stopped = stopped || r.status == NVX_PROBE_STOPPED;
    }
    // A list none of whose targets could be probed still ends with every result told;
    // one that could not run at all leaves them as they were set: stopped.
    return !stopped;
}

}  // namespace nvx::tool
