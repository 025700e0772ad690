// Prometheus's text exposition format (version 0.0.4), as `nvx probe --format
// prometheus` and `nvx serve` write it: a family's HELP and TYPE lines, then its
// samples, label values escaped. Pure text work, appended to a caller's string so
// that a long page can be written and sent in pieces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nvx::tool {

// [a-zA-Z_:][a-zA-Z0-9_:]*: a name Prometheus takes for a metric.
bool IsPromMetricName(std::string_view name);
// [a-zA-Z_][a-zA-Z0-9_]* not starting with "__" (kept for Prometheus itself).
bool IsPromLabelName(std::string_view name);

// A label value as it goes between its quotes: backslash, double quote and line feed
// escaped. Any other byte is kept (the format is UTF-8 text).
std::string PromLabelValue(std::string_view value);

// A sample value: integers in full, other numbers in the shortest text that reads
// back as the same double, "+Inf", "-Inf" and "NaN".
std::string PromNumber(double value);

// The labels of a sample, name="value" pairs in the order added, escaped once so
// that the many samples of one device share the text.
class PromLabels {
  public:
    // The name must satisfy IsPromLabelName; the value is escaped here.
    PromLabels& Add(std::string_view name, std::string_view value);
    const std::string& text() const { return text_; }
    bool empty() const { return text_.empty(); }

  private:
    std::string text_;
};

class PromWriter {
  public:
    explicit PromWriter(std::string* out) : out_(out) {}

    // "# HELP name help" (help escaped) and "# TYPE name type"; type is one of
    // counter, gauge, histogram, summary, untyped.
    void Family(std::string_view name, std::string_view type, std::string_view help);
    // "name{labels} value"; no braces for no labels.
    void Sample(std::string_view name, const PromLabels& labels, double value);
    void Sample(std::string_view name, const PromLabels& labels, uint64_t value);
    // The same with one more label after the others, such as a bucket's "le".
    void Sample(std::string_view name, const PromLabels& labels, std::string_view extra_name,
                std::string_view extra_value, uint64_t value);

  private:
    void Start(std::string_view name, const PromLabels& labels, std::string_view extra_name,
               std::string_view extra_value);
    std::string* out_;
};

}  // namespace nvx::tool
