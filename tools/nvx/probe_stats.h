// The summary of a probe run that --stats prints: how many devices answered and how
// fast (minimum, median, 95th percentile, maximum, each the nearest-rank value).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nvx::tool {

class ProbeStats {
  public:
    void Add(bool up, uint32_t elapsed_ms);
    // "3 up, 1 down; answers in ms: min 1, median 2, p95 7, max 7", or "...; no answers".
    std::string Text() const;

  private:
    size_t down_ = 0;
    std::vector<uint32_t> answers_;
};

}  // namespace nvx::tool
