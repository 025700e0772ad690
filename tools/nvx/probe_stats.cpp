#include "probe_stats.h"

#include <algorithm>

namespace nvx::tool {
namespace {

// The nearest-rank percentile of sorted values (at least one).
uint32_t Percentile(const std::vector<uint32_t>& sorted, size_t percent) {
    size_t rank = (percent * sorted.size() + 99) / 100;
    if (rank == 0) rank = 1;
    return sorted[rank - 1];
}

}  // namespace

void ProbeStats::Add(bool up, uint32_t elapsed_ms) {
    if (up) {
        answers_.push_back(elapsed_ms);
    } else {
        ++down_;
    }
}

std::string ProbeStats::Text() const {
    std::string text = std::to_string(answers_.size()) + " up, " + std::to_string(down_) + " down";
    if (answers_.empty()) return text + "; no answers";
    std::vector<uint32_t> sorted = answers_;
    std::sort(sorted.begin(), sorted.end());
    return text + "; answers in ms: min " + std::to_string(sorted.front()) + ", median " +
           std::to_string(Percentile(sorted, 50)) + ", p95 " +
           std::to_string(Percentile(sorted, 95)) + ", max " + std::to_string(sorted.back());
}

}  // namespace nvx::tool
