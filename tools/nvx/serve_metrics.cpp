#include "serve_metrics.h"

#include "prometheus_text.h"

namespace nvx::tool {
namespace {

// A piece ends once it holds this much.
constexpr size_t kPieceBytes = 64 * 1024;

struct DeviceFamily {
    const char* name;
    const char* type;
    const char* help;
};

// In the order written; WriteDeviceFamily writes family i's samples.
constexpr DeviceFamily kDeviceFamilies[] = {
    {"nvx_probe_up", "gauge",
     "1 when the device answered the last round's probe, else 0; none before its first "
     "round."},
    {"nvx_probe_last_rtt_seconds", "gauge",
     "The time the device took to answer the last round's probe; only for devices that "
     "answered it."},
    {"nvx_probe_sent_total", "counter",
     "Rounds that sent the device a probe (a request and its re-sends)."},
    {"nvx_probe_received_total", "counter", "Rounds in which the device answered its probe."},
    {"nvx_probe_rtt_seconds", "histogram", "The times the device took to answer its probes."},
};

double Seconds(uint64_t us) {
    return static_cast<double>(us) / 1e6;
}

void WriteHistogram(PromWriter* w, const PromLabels& labels, const DeviceCounters& d) {
    uint64_t cumulative = 0;
    for (size_t i = 0; i < kRttBucketsSeconds.size(); ++i) {
        cumulative += d.buckets[i];
        w->Sample("nvx_probe_rtt_seconds_bucket", labels, "le", kRttBucketLabels[i], cumulative);
    }
    cumulative += d.buckets.back();
    w->Sample("nvx_probe_rtt_seconds_bucket", labels, "le", "+Inf", cumulative);
    w->Sample("nvx_probe_rtt_seconds_sum", labels, Seconds(d.sum_us));
    w->Sample("nvx_probe_rtt_seconds_count", labels, cumulative);
}

}  // namespace

MetricsPage::MetricsPage(std::shared_ptr<const Snapshot> snapshot)
    : snapshot_(std::move(snapshot)) {}

bool MetricsPage::Next(std::string* out) {
    const size_t before = out->size();
    if (!run_written_) {
        WriteRun(out);
        run_written_ = true;
    }
    while (out->size() - before < kPieceBytes && family_ < std::size(kDeviceFamilies))
        WriteDeviceFamily(family_, out);
    return out->size() > before;
}

void MetricsPage::WriteRun(std::string* out) const {
    const RunCounters& run = snapshot_->run;
    PromWriter w(out);
    const PromLabels none;
    w.Family("nvx_serve_targets", "gauge", "Targets by the outcome of their last round.");
    for (size_t i = 0; i < kOutcomes; ++i) {
        PromLabels outcome;
        outcome.Add("outcome", OutcomeName(static_cast<Outcome>(i)));
        w.Sample("nvx_serve_targets", outcome, run.by_outcome[i]);
    }
    w.Family("nvx_serve_rounds_total", "counter", "Rounds over the whole list finished.");
    w.Sample("nvx_serve_rounds_total", none, run.rounds);
    w.Family("nvx_serve_periods_kept_total", "counter", "Periods whose round started on time.");
    w.Sample("nvx_serve_periods_kept_total", none, run.periods_kept);
    w.Family("nvx_serve_periods_missed_total", "counter",
             "Periods that began while the round before still ran, and so had no round.");
    w.Sample("nvx_serve_periods_missed_total", none, run.periods_missed);
    w.Family("nvx_serve_period_seconds", "gauge", "The time from one round's start to the next.");
    w.Sample("nvx_serve_period_seconds", none, static_cast<double>(snapshot_->period_ms) / 1000);
    w.Family("nvx_serve_round_duration_seconds", "gauge", "How long the last round took.");
    w.Sample("nvx_serve_round_duration_seconds", none, run.last_round_seconds);
    w.Family("nvx_serve_last_round_timestamp_seconds", "gauge",
             "When the last round ended, in seconds since the epoch.");
    w.Sample("nvx_serve_last_round_timestamp_seconds", none, run.last_round_unix_seconds);
    w.Family("nvx_serve_start_time_seconds", "gauge",
             "When the run began, in seconds since the epoch.");
    w.Sample("nvx_serve_start_time_seconds", none, run.started_unix_seconds);
    w.Family("nvx_serve_reloads_total", "counter", "Re-reads of the target files that succeeded.");
    w.Sample("nvx_serve_reloads_total", none, run.reloads);
    w.Family("nvx_serve_reload_failures_total", "counter",
             "Re-reads of the target files that failed (the list before them stayed).");
    w.Sample("nvx_serve_reload_failures_total", none, run.reload_failures);
    w.Family("nvx_serve_last_reload_successful", "gauge",
             "1 when the last re-read of the target files succeeded (or none was asked for).");
    w.Sample("nvx_serve_last_reload_successful", none, uint64_t{run.last_reload_ok ? 1u : 0u});
}

const PromLabels& MetricsPage::Labels(size_t device) {
    if (labels_.empty()) {
        const ServeTargets& targets = *snapshot_->targets;
        labels_.reserve(targets.size());
        for (size_t i = 0; i < targets.size(); ++i) {
            const RoundResult& last = snapshot_->devices[i].last;
            PromLabels l;
            l.Add("address", targets[i].address)
                .Add("resolved", last.resolved)
                .Add("family", AddressFamilyName(last.family))
                .Add("probe", ProbeKindName(last.probe));
            for (const TargetLabel& label : targets[i].labels) l.Add(label.name, label.value);
            labels_.push_back(std::move(l));
        }
    }
    return labels_[device];
}

void MetricsPage::WriteDeviceFamily(size_t family, std::string* out) {
    PromWriter w(out);
    const DeviceFamily& f = kDeviceFamilies[family];
    const size_t count = snapshot_->devices.size();
    if (device_ == 0 && count > 0) w.Family(f.name, f.type, f.help);
    const size_t start = out->size();
    for (; device_ < count && out->size() - start < kPieceBytes; ++device_) {
        const DeviceCounters& d = snapshot_->devices[device_];
        const PromLabels& labels = Labels(device_);
        switch (family) {
            case 0:
                // A device no round has probed yet is neither up nor down.
                if (d.last.outcome != Outcome::kNotProbed)
                    w.Sample(f.name, labels, uint64_t{d.last.outcome == Outcome::kUp ? 1u : 0u});
                break;
            case 1:
                if (d.last.outcome == Outcome::kUp)
                    w.Sample(f.name, labels, Seconds(d.last.elapsed_us));
                break;
            case 2:
                w.Sample(f.name, labels, d.sent);
                break;
            case 3:
                w.Sample(f.name, labels, d.received);
                break;
            default:
                WriteHistogram(&w, labels, d);
                break;
        }
    }
    if (device_ == count) {
        device_ = 0;
        ++family_;
    }
}

std::string MetricsText(std::shared_ptr<const Snapshot> snapshot) {
    MetricsPage page(std::move(snapshot));
    std::string out;
    while (page.Next(&out)) {
    }
    return out;
}

std::string StatusPage(const Snapshot& snapshot) {
    const RunCounters& run = snapshot.run;
    std::string rows;
    const auto row = [&rows](const std::string& name, const std::string& value) {
        rows += "<tr><th>" + name + "</th><td>" + value + "</td></tr>\n";
    };
    row("targets", std::to_string(snapshot.devices.size()));
    for (size_t i = 0; i < kOutcomes; ++i)
        if (run.by_outcome[i] != 0)
            row(std::string("&nbsp;&nbsp;") + OutcomeName(static_cast<Outcome>(i)),
                std::to_string(run.by_outcome[i]));
    row("period", PromNumber(static_cast<double>(snapshot.period_ms) / 1000) + " s");
    row("rounds", std::to_string(run.rounds));
    row("periods kept / missed",
        std::to_string(run.periods_kept) + " / " + std::to_string(run.periods_missed));
    row("last round", PromNumber(run.last_round_seconds) + " s");
    row("target files re-read",
        std::to_string(run.reloads) + " (" + std::to_string(run.reload_failures) + " failed)");
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>nvx serve</title></head>\n"
           "<body><h1>nvx serve</h1>\n<table>\n" +
           rows + "</table>\n<p><a href=\"/metrics\">Metrics</a></p>\n</body></html>\n";
}

}  // namespace nvx::tool
