#include "probe_stats.h"

#include <algorithm>
#include <cstdio>

namespace nvx::tool {
namespace {

constexpr const char* kNames[kOutcomes] = {"up",        "down",        "bad_address", "unresolved",
                                           "no_socket", "send_failed", "stopped"};

}  // namespace

const char* OutcomeName(int32_t status) {
    return status >= 0 && static_cast<size_t>(status) < kOutcomes ? kNames[status] : "unknown";
}

std::string MsText(uint64_t us) {
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(us / 1000),
                  static_cast<unsigned long long>(us % 1000));
    return text;
}

std::string MsText(double us) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", us / 1000.0);
    return text;
}

void ProbeStats::Add(int32_t status, uint64_t elapsed_us) {
    if (status < 0 || static_cast<size_t>(status) >= kOutcomes) return;
    ++counts_[static_cast<size_t>(status)];
    if (status != 0) return;
    answers_.push_back(elapsed_us);
    sum_us_ += elapsed_us;
    sorted_ = false;
}

size_t ProbeStats::Count(int32_t status) const {
    return status >= 0 && static_cast<size_t>(status) < kOutcomes
               ? counts_[static_cast<size_t>(status)]
               : 0;
}

uint64_t ProbeStats::Percentile(size_t percent) const {
    if (answers_.empty()) return 0;
    if (!sorted_) {
        std::sort(answers_.begin(), answers_.end());
        sorted_ = true;
    }
    size_t rank = (percent * answers_.size() + 99) / 100;
    if (rank == 0) rank = 1;
    return answers_[rank - 1];
}

std::string ProbeStats::Text() const {
    std::string text = std::to_string(counts_[0]) + " up, " + std::to_string(counts_[1]) + " down";
    for (size_t i = 2; i < kOutcomes; ++i)
        if (counts_[i] > 0) text += ", " + std::to_string(counts_[i]) + " " + kNames[i];
    if (answers_.empty()) return text + "; no answers";
    return text + "; answers in ms: min " + MsText(Percentile(0)) + ", median " +
           MsText(Percentile(50)) + ", p95 " + MsText(Percentile(95)) + ", max " +
           MsText(Percentile(100));
}

std::string ProbeStats::Json() const {
    std::string text = "{";
    for (size_t i = 0; i < kOutcomes; ++i)
        text += std::string(i ? "," : "") + "\"" + kNames[i] + "\":" + std::to_string(counts_[i]);
    const struct {
        const char* name;
        size_t percent;
    } times[] = {{"min_ms", 0}, {"median_ms", 50}, {"p95_ms", 95}, {"max_ms", 100}};
    for (const auto& t : times)
        text += std::string(",\"") + t.name +
                "\":" + (answers_.empty() ? "null" : MsText(Percentile(t.percent)));
    return text + "}";
}

std::string ProbeStats::Csv(bool header) const {
    std::string head, row;
    for (size_t i = 0; i < kOutcomes; ++i) {
        head += std::string(i ? "," : "") + kNames[i];
        row += std::string(i ? "," : "") + std::to_string(counts_[i]);
    }
    for (const auto& [name, percent] : {std::pair<const char*, size_t>{"min_ms", 0},
                                        {"median_ms", 50},
                                        {"p95_ms", 95},
                                        {"max_ms", 100}}) {
        head += std::string(",") + name;
        row += "," + (answers_.empty() ? std::string() : MsText(Percentile(percent)));
    }
    return (header ? head + "\r\n" : std::string()) + row + "\r\n";
}

}  // namespace nvx::tool
