// The rows of nvx probe in each of its formats: an aligned table with one field per
// column, one JSON object per device, CSV (RFC 4180), or Prometheus's text format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nvx.h"
#include "probe_stats.h"

namespace nvx::tool {

enum class Format { kTable, kJson, kCsv, kPrometheus };

struct OutputChoice {
    Format format = Format::kTable;
    bool header = true;
    bool alive_only = false;        // -a
    bool unreachable_only = false;  // -u
    bool repeated = false;          // rows carry the counts of several rounds
    size_t times = 0;               // -C: a column per round's answer
};

// One device's row as shown.
struct ProbeRow {
    std::string address;      // as given
    const char* probe_guess;  // the probe expected to run, for a row whose result names none
    NVX_ProbeResultEx result;
    const std::vector<int64_t>* times = nullptr;  // microseconds per round, -1: none
};

class ProbeOutput {
  public:
    // address_width: the widest address as a table shows it (Printable), which sets
    // the table's first column.
    ProbeOutput(const OutputChoice& choice, size_t address_width);

    // Whether the row is shown at all (-a, -u).
    bool Shows(const NVX_ProbeResultEx& r) const;
    // The header (table and CSV; none with --no-header), written before the rows.
    std::string Header() const;
    // One row, with its line end; "" for a row not shown, and for Prometheus, whose
    // page is written whole by Prometheus().
    std::string Row(const ProbeRow& row) const;
    // The Prometheus page of the rows: per device up, answer time and loss, then the
    // run's counts by outcome and its length; with stats, the answers' quantiles.
    std::string Prometheus(const std::vector<ProbeRow>& rows, const ProbeStats* stats,
                           double run_seconds) const;

  private:
    std::string TableRow(const ProbeRow& row) const;
    std::string JsonRow(const ProbeRow& row) const;
    std::string CsvRow(const ProbeRow& row) const;
    OutputChoice choice_;
    std::vector<size_t> widths_;
};

// The field as CSV writes it: quoted, quotes doubled, where it holds a comma, a quote
// or a line end.
std::string CsvField(const std::string& text);

}  // namespace nvx::tool
