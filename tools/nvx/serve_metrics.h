// nvx serve's pages: /metrics in Prometheus's text format, written a piece at a time
// from one snapshot so that a page of 65,535 devices never sits whole in memory, and
// the small status page at /.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "prometheus_text.h"
#include "serve_state.h"

namespace nvx::tool {

// The content type of the metrics page.
inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

// The metrics of one snapshot, family by family (the run's, then each device family
// over every device).
class MetricsPage {
  public:
    explicit MetricsPage(std::shared_ptr<const Snapshot> snapshot);

    // Appends the next piece of the page (some tens of kilobytes) to *out; false once
    // the page is over and nothing was appended.
    bool Next(std::string* out);

  private:
    void WriteRun(std::string* out) const;
    void WriteDeviceFamily(size_t family, std::string* out);
    const PromLabels& Labels(size_t device);

    std::shared_ptr<const Snapshot> snapshot_;
    std::vector<PromLabels> labels_;  // each device's labels, made on first use
    bool run_written_ = false;
    size_t family_ = 0;  // the device family being written
    size_t device_ = 0;  // the next device of it
};

// The whole page at once (tests, and small fleets).
std::string MetricsText(std::shared_ptr<const Snapshot> snapshot);

// The status page: the run's state in a few lines of HTML, and a link to /metrics.
// Holds no text from the target files.
std::string StatusPage(const Snapshot& snapshot);

}  // namespace nvx::tool
