#include "serve_state.h"

#include <unordered_map>

namespace nvx::tool {

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::kUp:
            return "up";
        case Outcome::kDown:
            return "down";
        case Outcome::kUnresolved:
            return "unresolved";
        case Outcome::kBadAddress:
            return "bad_address";
        case Outcome::kNoSocket:
            return "no_socket";
        case Outcome::kSendFailed:
            return "send_failed";
        case Outcome::kStopped:
            return "stopped";
        case Outcome::kNotProbed:
            break;
    }
    return "not_probed";
}

const char* ProbeKindName(ProbeKind kind) {
    switch (kind) {
        case ProbeKind::kIcmp:
            return "icmp";
        case ProbeKind::kSnmp:
            return "snmp";
        case ProbeKind::kIpx:
            return "ipx";
        case ProbeKind::kNone:
            break;
    }
    return "none";
}

const char* AddressFamilyName(AddressFamily family) {
    switch (family) {
        case AddressFamily::kIpv4:
            return "ipv4";
        case AddressFamily::kIpv6:
            return "ipv6";
        case AddressFamily::kIpx:
            return "ipx";
        case AddressFamily::kNone:
            break;
    }
    return "";
}

ServeState::ServeState(ServeTargets targets)
    : targets_(std::make_shared<const ServeTargets>(std::move(targets))),
      devices_(targets_->size()) {}

void ServeState::Replace(ServeTargets targets) {
    std::unordered_map<std::string, size_t> old_index;
    old_index.reserve(targets_->size());
    for (size_t i = 0; i < targets_->size(); ++i) old_index.emplace((*targets_)[i].address, i);
    std::vector<DeviceCounters> devices(targets.size());
    for (size_t i = 0; i < targets.size(); ++i) {
        const auto it = old_index.find(targets[i].address);
        if (it != old_index.end()) devices[i] = std::move(devices_[it->second]);
    }
    targets_ = std::make_shared<const ServeTargets>(std::move(targets));
    devices_ = std::move(devices);
}

void ServeState::Record(size_t index, const RoundResult& result) {
    DeviceCounters& d = devices_[index];
    const bool probed = result.outcome == Outcome::kUp || result.outcome == Outcome::kDown;
    if (probed) ++d.sent;
    if (result.outcome == Outcome::kUp) {
        ++d.received;
        d.sum_us += result.elapsed_us;
        const double seconds = static_cast<double>(result.elapsed_us) / 1e6;
        size_t bucket = 0;
        while (bucket < kRttBucketsSeconds.size() && seconds > kRttBucketsSeconds[bucket]) ++bucket;
        ++d.buckets[bucket];
    }
    d.last = result;
}

void ServeState::EndRound(double seconds, uint64_t periods_missed, double unix_seconds) {
    ++run_.rounds;
    ++run_.periods_kept;
    run_.periods_missed += periods_missed;
    run_.last_round_seconds = seconds;
    run_.last_round_unix_seconds = unix_seconds;
    run_.by_outcome.fill(0);
    for (const DeviceCounters& d : devices_) ++run_.by_outcome[static_cast<size_t>(d.last.outcome)];
}

void ServeState::CountReload(bool ok) {
    ++(ok ? run_.reloads : run_.reload_failures);
    run_.last_reload_ok = ok;
}

std::shared_ptr<const Snapshot> ServeState::MakeSnapshot(uint32_t period_ms) const {
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->targets = targets_;
    snapshot->devices = devices_;
    snapshot->run = run_;
    snapshot->period_ms = period_ms;
    return snapshot;
}

uint64_t PeriodsMissed(std::chrono::nanoseconds elapsed, std::chrono::nanoseconds period) {
    if (period.count() <= 0 || elapsed <= period) return 0;
    return static_cast<uint64_t>((elapsed.count() - 1) / period.count());
}

}  // namespace nvx::tool
