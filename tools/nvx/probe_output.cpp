#include "probe_output.h"

#include <cstdio>
#include <set>

#include "output.h"
#include "prometheus_text.h"

namespace nvx::tool {
namespace {

const char* ProbeName(int32_t probe) {
    switch (probe) {
        case NVX_PROBE_ICMP:
            return "icmp";
        case NVX_PROBE_SNMP:
            return "snmp";
        case NVX_PROBE_IPX:
            return "ipx";
        default:
            return nullptr;
    }
}

// The probe that ran; for a row stopped before its probe was known, the one expected
// is not named either: only a probe that ran is.
const char* ProbeOf(const ProbeRow& row) {
    return ProbeName(row.result.probe);
}

bool Up(const NVX_ProbeResultEx& r) {
    return r.status == NVX_PROBE_UP;
}

double Loss(const NVX_ProbeResultEx& r) {
    return r.sent == 0 ? 0.0 : 1.0 - static_cast<double>(r.received) / r.sent;
}

std::string LossPercent(const NVX_ProbeResultEx& r) {
    if (r.sent == 0) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", Loss(r) * 100);
    return text;
}

std::string LossRatio(const NVX_ProbeResultEx& r) {
    char text[16];
    std::snprintf(text, sizeof text, "%.4f", Loss(r));
    return text;
}

bool HasError(const NVX_ProbeResultEx& r) {
    return r.status == NVX_PROBE_NO_SOCKET || r.status == NVX_PROBE_SEND_FAILED;
}

// The per-round columns of -C: R1, R2 ...
std::vector<std::string> TimeCells(const ProbeRow& row, size_t count, const std::string& none) {
    std::vector<std::string> cells;
    for (size_t k = 0; k < count; ++k) {
        const int64_t us = row.times && k < row.times->size() ? (*row.times)[k] : -1;
        cells.push_back(us < 0 ? none : MsText(static_cast<uint64_t>(us)));
    }
    return cells;
}

std::vector<std::string> HeaderCells(const OutputChoice& c, bool csv) {
    std::vector<std::string> cells;
    if (csv) {
        cells = {"address", "state", "ms", "probe", "error"};
        if (c.repeated)
            for (const char* n :
                 {"sent", "received", "loss", "min_ms", "avg_ms", "max_ms", "stddev_ms"})
                cells.push_back(n);
        for (size_t k = 0; k < c.times; ++k) cells.push_back("ms_" + std::to_string(k + 1));
        return cells;
    }
    cells = {"ADDRESS", "STATE", "TIME", "PROBE"};
    if (c.repeated)
        for (const char* n : {"SENT", "RECV", "LOSS", "MIN", "AVG", "MAX", "STDDEV"})
            cells.push_back(n);
    for (size_t k = 0; k < c.times; ++k) cells.push_back("R" + std::to_string(k + 1));
    return cells;
}

// Counts and times over the rounds, as the table and CSV show them.
std::vector<std::string> RepeatedCells(const NVX_ProbeResultEx& r, bool csv) {
    const bool any = r.received > 0;
    const std::string none = csv ? "" : "-";
    return {std::to_string(r.sent),
            std::to_string(r.received),
            csv ? LossRatio(r) : LossPercent(r),
            any ? MsText(r.min_us) : none,
            any ? MsText(r.mean_us) : none,
            any ? MsText(r.max_us) : none,
            any ? MsText(r.stddev_us) : none};
}

}  // namespace

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

ProbeOutput::ProbeOutput(const OutputChoice& choice, size_t address_width) : choice_(choice) {
    for (const std::string& h : HeaderCells(choice, false)) widths_.push_back(h.size());
    widths_[1] = std::string("send_failed").size();
    widths_[2] = 8;
    widths_[0] = std::max(widths_[0], address_width);
    for (size_t i = 4; i < widths_.size(); ++i) widths_[i] = std::max<size_t>(widths_[i], 7);
}

// Over rounds a device is alive when it answered at least once, as fping counts it.
bool ProbeOutput::Shows(const NVX_ProbeResultEx& r) const {
    const bool alive = choice_.repeated ? r.received > 0 : Up(r);
    if (choice_.alive_only && !alive) return false;
    if (choice_.unreachable_only && alive) return false;
    return true;
}

std::string ProbeOutput::Header() const {
    if (!choice_.header) return "";
    if (choice_.format == Format::kTable)
        return nvx::tool::TableRow(HeaderCells(choice_, false), widths_) + "\n";
    if (choice_.format == Format::kCsv) {
        std::string line;
        for (const std::string& h : HeaderCells(choice_, true))
            line += (line.empty() ? "" : ",") + h;
        return line + "\r\n";
    }
    return "";
}

std::string ProbeOutput::Row(const ProbeRow& row) const {
    if (!Shows(row.result)) return "";
    switch (choice_.format) {
        case Format::kTable:
            return TableRow(row);
        case Format::kJson:
            return JsonRow(row);
        case Format::kCsv:
            return CsvRow(row);
        case Format::kPrometheus:
            break;
    }
    return "";
}

std::string ProbeOutput::TableRow(const ProbeRow& row) const {
    const NVX_ProbeResultEx& r = row.result;
    const char* probe = ProbeOf(row);
    std::vector<std::string> cells = {Printable(row.address), OutcomeName(r.status),
                                      Up(r) ? MsText(r.elapsed_us) : "-", probe ? probe : "-"};
    if (choice_.repeated)
        for (std::string& c : RepeatedCells(r, false)) cells.push_back(std::move(c));
    for (std::string& c : TimeCells(row, choice_.times, "-")) cells.push_back(std::move(c));
    return nvx::tool::TableRow(cells, widths_) + "\n";
}

std::string ProbeOutput::JsonRow(const ProbeRow& row) const {
    const NVX_ProbeResultEx& r = row.result;
    const char* probe = ProbeOf(row);
    JsonObject o;
    o.Add("address", row.address).Add("state", OutcomeName(r.status));
    if (Up(r)) {
        o.AddRaw("ms", MsText(r.elapsed_us));
    } else {
        o.AddNull("ms");
    }
    if (probe) {
        o.Add("probe", probe);
    } else {
        o.AddNull("probe");
    }
    if (HasError(r)) o.Add("error", int64_t{r.error});
    // IPv4 rows keep the shape they always had; an IPv6 row says its family.
    if (r.address_kind == NVX_ADDRESS_IPV6) o.Add("family", "ipv6");
    if (choice_.repeated) {
        const bool any = r.received > 0;
        o.Add("sent", int64_t{r.sent}).Add("received", int64_t{r.received});
        o.AddRaw("loss", LossRatio(r));
        for (const auto& [name, value] :
             {std::pair<const char*, std::string>{"min_ms", MsText(r.min_us)},
              {"avg_ms", MsText(r.mean_us)},
              {"max_ms", MsText(r.max_us)},
              {"stddev_ms", MsText(r.stddev_us)}}) {
            if (any) {
                o.AddRaw(name, value);
            } else {
                o.AddNull(name);
            }
        }
    }
    if (choice_.times > 0) {
        std::string list;
        for (const std::string& c : TimeCells(row, choice_.times, "null"))
            list += (list.empty() ? "" : ",") + c;
        o.AddRaw("times_ms", "[" + list + "]");
    }
    return o.Text() + "\n";
}

std::string ProbeOutput::CsvRow(const ProbeRow& row) const {
    const NVX_ProbeResultEx& r = row.result;
    const char* probe = ProbeOf(row);
    std::vector<std::string> cells = {CsvField(row.address), OutcomeName(r.status),
                                      Up(r) ? MsText(r.elapsed_us) : "", probe ? probe : "",
                                      HasError(r) ? std::to_string(r.error) : ""};
    if (choice_.repeated)
        for (std::string& c : RepeatedCells(r, true)) cells.push_back(std::move(c));
    for (std::string& c : TimeCells(row, choice_.times, "")) cells.push_back(std::move(c));
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) line += (i ? "," : "") + cells[i];
    return line + "\r\n";
}

std::string ProbeOutput::Prometheus(const std::vector<ProbeRow>& rows, const ProbeStats* stats,
                                    double run_seconds) const {
    std::string page;
    PromWriter w(&page);
    // A device listed twice would give the same series twice, which a scrape refuses:
    // each address counts once, at its first row.
    std::vector<const ProbeRow*> shown;
    std::set<std::string> seen;
    for (const ProbeRow& row : rows)
        if (Shows(row.result) && seen.insert(row.address).second) shown.push_back(&row);
    auto labels = [](const ProbeRow& row) {
        PromLabels l;
        l.Add("address", row.address);
        if (const char* probe = ProbeOf(row)) l.Add("probe", probe);
        return l;
    };
    w.Family("nvx_probe_up", "gauge", "1 when the device answered its last probe, else 0.");
    for (const ProbeRow* row : shown)
        w.Sample("nvx_probe_up", labels(*row), Up(row->result) ? 1.0 : 0.0);
    w.Family("nvx_probe_rtt_seconds", "gauge", "The time the device's last answer took.");
    for (const ProbeRow* row : shown)
        if (Up(row->result))
            w.Sample("nvx_probe_rtt_seconds", labels(*row),
                     static_cast<double>(row->result.elapsed_us) / 1e6);
    w.Family("nvx_probe_loss_ratio", "gauge", "The share of the probes sent that went unanswered.");
    for (const ProbeRow* row : shown)
        if (row->result.sent > 0) w.Sample("nvx_probe_loss_ratio", labels(*row), Loss(row->result));
    ProbeStats counted;
    for (const ProbeRow& row : rows) counted.Add(row.result.status, row.result.elapsed_us);
    w.Family("nvx_probe_targets", "gauge", "Targets of the run by outcome.");
    for (size_t i = 0; i < kOutcomes; ++i) {
        PromLabels l;
        l.Add("outcome", OutcomeName(static_cast<int32_t>(i)));
        w.Sample("nvx_probe_targets", l,
                 static_cast<uint64_t>(counted.Count(static_cast<int32_t>(i))));
    }
    w.Family("nvx_probe_run_seconds", "gauge", "How long the run took.");
    w.Sample("nvx_probe_run_seconds", PromLabels(), run_seconds);
    if (stats && stats->answers() > 0) {
        w.Family("nvx_probe_answer_seconds", "summary", "The answers' times over the run.");
        for (const auto& [q, percent] :
             {std::pair<const char*, size_t>{"0", 0}, {"0.5", 50}, {"0.95", 95}, {"1", 100}}) {
            PromLabels l;
            l.Add("quantile", q);
            w.Sample("nvx_probe_answer_seconds", l,
                     static_cast<double>(stats->Percentile(percent)) / 1e6);
        }
        w.Sample("nvx_probe_answer_seconds_sum", PromLabels(),
                 static_cast<double>(stats->sum_us()) / 1e6);
        w.Sample("nvx_probe_answer_seconds_count", PromLabels(),
                 static_cast<uint64_t>(stats->answers()));
    }
    return page;
}

}  // namespace nvx::tool
