// What nvx serve knows of its fleet: per device the last round's outcome and its
// counters over the run (probes sent and answered, a histogram of answer times), per
// run the periods kept and missed. The probing thread owns one ServeState; each
// finished round becomes an immutable Snapshot that the HTTP side reads, so that no
// client can hold up a round. Pure bookkeeping, no library calls.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "target_labels.h"

namespace nvx::tool {

// A target of the run: the address as given and the labels its file gave it.
struct ServeTarget {
    std::string address;
    TargetLabels labels;
};
using ServeTargets = std::vector<ServeTarget>;

// What became of a target in a round (the library's outcomes, and none yet).
enum class Outcome : uint8_t {
    kUp,
    kDown,
    kUnresolved,
    kBadAddress,
    kNoSocket,
    kSendFailed,
    kStopped,
    kNotProbed,  // no round has probed it yet
};
inline constexpr size_t kOutcomes = 8;
// The word for an outcome in metrics and on the status page: "up", "down",
// "unresolved", "bad_address", "no_socket", "send_failed", "stopped", "not_probed".
const char* OutcomeName(Outcome outcome);

enum class ProbeKind : uint8_t { kNone, kIcmp, kSnmp, kIpx };
// "none", "icmp", "snmp", "ipx".
const char* ProbeKindName(ProbeKind kind);

// The family of the address a target was probed at; none where it was not (a name
// that did not resolve).
enum class AddressFamily : uint8_t { kNone, kIpv4, kIpv6, kIpx };
// "", "ipv4", "ipv6", "ipx": the empty label Prometheus takes for none.
const char* AddressFamilyName(AddressFamily family);

// One target's result of one round.
struct RoundResult {
    Outcome outcome = Outcome::kNotProbed;
    ProbeKind probe = ProbeKind::kNone;
    uint64_t elapsed_us = 0;  // with kUp
    std::string resolved;     // the address probed, as text (IPv6: RFC 5952); empty when none
    AddressFamily family = AddressFamily::kNone;  // of resolved
};

// The upper bounds of the answer-time histogram, in seconds: a 1-2.5-5 ladder from
// 100 us (a device on the same switch) to 1 s (a congested WAN link), so that both a
// LAN and a slow remote site fall in buckets of their own. Answers slower than 1 s
// (possible with a longer --timeout) count in +Inf only.
inline constexpr std::array<double, 13> kRttBucketsSeconds = {
    0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1};
// The same bounds as the "le" label writes them.
inline constexpr std::array<const char*, 13> kRttBucketLabels = {
    "0.0001", "0.00025", "0.0005", "0.001", "0.0025", "0.005", "0.01",
    "0.025",  "0.05",    "0.1",    "0.25",  "0.5",    "1"};

struct DeviceCounters {
    uint64_t sent = 0;      // rounds that sent it a probe
    uint64_t received = 0;  // rounds in which it answered
    // Answers per bucket, not cumulative: [i] counts answers above bound i-1 and at most
    // bound i; the last one counts those above every bound.
    std::array<uint64_t, kRttBucketsSeconds.size() + 1> buckets{};
    uint64_t sum_us = 0;  // of every answer's time
    RoundResult last;     // the last round's result
};

struct RunCounters {
    uint64_t rounds = 0;          // rounds finished
    uint64_t periods_kept = 0;    // periods whose round started on time
    uint64_t periods_missed = 0;  // periods that passed while a round still ran
    double last_round_seconds = 0;
    std::array<uint64_t, kOutcomes> by_outcome{};  // targets per outcome, last round
    uint64_t reloads = 0;                          // successful re-reads of the targets
    uint64_t reload_failures = 0;
    bool last_reload_ok = true;
    double started_unix_seconds = 0;     // when the run began
    double last_round_unix_seconds = 0;  // when the last round finished
};

// One finished round as the HTTP side serves it.
struct Snapshot {
    std::shared_ptr<const ServeTargets> targets;
    std::vector<DeviceCounters> devices;  // one per target, in its order
    RunCounters run;
    uint32_t period_ms = 0;
};

class ServeState {
  public:
    explicit ServeState(ServeTargets targets);

    const ServeTargets& targets() const { return *targets_; }
    // Takes a new list of targets: a device whose address stays keeps its counters
    // (its labels are the new ones); the others start afresh; those gone are dropped.
    void Replace(ServeTargets targets);

    // Counts the result of one target in the round.
    void Record(size_t index, const RoundResult& result);
    // Ends the round: its duration, and the periods kept (1) and missed.
    void EndRound(double seconds, uint64_t periods_missed, double unix_seconds);
    void CountReload(bool ok);
    RunCounters& run() { return run_; }

    std::shared_ptr<const Snapshot> MakeSnapshot(uint32_t period_ms) const;

  private:
    std::shared_ptr<const ServeTargets> targets_;
    std::vector<DeviceCounters> devices_;
    RunCounters run_;
};

// The periods missed by a round that took elapsed of a period: the period starts it
// ran past, none when it ended within its own period.
uint64_t PeriodsMissed(std::chrono::nanoseconds elapsed, std::chrono::nanoseconds period);

}  // namespace nvx::tool
