// The summary of a probe run that --stats prints: how many devices came to each
// outcome and how fast the answers were (minimum, median, 95th percentile, maximum,
// each the nearest-rank value), in milliseconds with three decimals.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nvx::tool {

// The outcomes in the library's order (NVX_PROBE_UP 0 ... NVX_PROBE_STOPPED 6), as
// one word each: up, down, bad_address, unresolved, no_socket, send_failed, stopped.
inline constexpr size_t kOutcomes = 7;
const char* OutcomeName(int32_t status);

// Milliseconds with three decimals from microseconds: "0.052".
std::string MsText(uint64_t us);
std::string MsText(double us);

class ProbeStats {
  public:
    // status: an NVX_PROBE_* outcome; elapsed_us counts with NVX_PROBE_UP only.
    void Add(int32_t status, uint64_t elapsed_us);
    size_t Count(int32_t status) const;
    // "4 up, 1 down; answers in ms: min 1.000, median 2.000, p95 7.000, max 7.000",
    // other outcomes named where there were any; "; no answers" without answers.
    std::string Text() const;
    // One JSON object: each outcome's count, then min_ms ... max_ms (null: no answer).
    std::string Json() const;
    // A CSV header line and one row of the same fields, each ending in "\r\n".
    std::string Csv(bool header) const;
    // Nearest-rank value at percent of the answers (microseconds); 0 without any.
    uint64_t Percentile(size_t percent) const;
    size_t answers() const { return answers_.size(); }
    uint64_t sum_us() const { return sum_us_; }

  private:
    std::array<size_t, kOutcomes> counts_{};
    mutable std::vector<uint64_t> answers_;
    mutable bool sorted_ = true;
    uint64_t sum_us_ = 0;
};

}  // namespace nvx::tool
