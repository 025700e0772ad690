#include "prometheus_text.h"

#include <charconv>
#include <cmath>

namespace nvx::tool {
namespace {

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Escapes backslash and line feed, and the double quote too when quoted.
void AppendEscaped(std::string* out, std::string_view text, bool quoted) {
    for (const char c : text) {
        if (c == '\\') {
            *out += "\\\\";
        } else if (c == '\n') {
            *out += "\\n";
        } else if (c == '"' && quoted) {
            *out += "\\\"";
        } else {
            *out += c;
        }
    }
}

void AppendInteger(std::string* out, uint64_t value) {
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out->append(buf, static_cast<size_t>(end - buf));
}

void AppendNumber(std::string* out, double value) {
    if (std::isnan(value)) {
        *out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        *out += value > 0 ? "+Inf" : "-Inf";
        return;
    }
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out->append(buf, static_cast<size_t>(end - buf));
}

}  // namespace

bool IsPromMetricName(std::string_view name) {
    if (name.empty() || IsDigit(name.front())) return false;
    for (const char c : name)
        if (!IsLetter(c) && !IsDigit(c) && c != ':') return false;
    return true;
}

bool IsPromLabelName(std::string_view name) {
    if (name.empty() || IsDigit(name.front()) || name.substr(0, 2) == "__") return false;
    for (const char c : name)
        if (!IsLetter(c) && !IsDigit(c)) return false;
    return true;
}

std::string PromLabelValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    AppendEscaped(&out, value, true);
    return out;
}

std::string PromNumber(double value) {
    std::string out;
    AppendNumber(&out, value);
    return out;
}

PromLabels& PromLabels::Add(std::string_view name, std::string_view value) {
    if (!text_.empty()) text_ += ',';
    text_.append(name);
    text_ += "=\"";
    AppendEscaped(&text_, value, true);
    text_ += '"';
    return *this;
}

void PromWriter::Family(std::string_view name, std::string_view type, std::string_view help) {
    *out_ += "# HELP ";
    out_->append(name);
    *out_ += ' ';
    AppendEscaped(out_, help, false);
    *out_ += "\n# TYPE ";
    out_->append(name);
    *out_ += ' ';
    out_->append(type);
    *out_ += '\n';
}

void PromWriter::Start(std::string_view name, const PromLabels& labels, std::string_view extra_name,
                       std::string_view extra_value) {
    out_->append(name);
    if (labels.empty() && extra_name.empty()) {
        *out_ += ' ';
        return;
    }
    *out_ += '{';
    out_->append(labels.text());
    if (!extra_name.empty()) {
        if (!labels.empty()) *out_ += ',';
        out_->append(extra_name);
        *out_ += "=\"";
        AppendEscaped(out_, extra_value, true);
        *out_ += '"';
    }
    *out_ += "} ";
}

void PromWriter::Sample(std::string_view name, const PromLabels& labels, double value) {
    Start(name, labels, {}, {});
    AppendNumber(out_, value);
    *out_ += '\n';
}

void PromWriter::Sample(std::string_view name, const PromLabels& labels, uint64_t value) {
    Start(name, labels, {}, {});
    AppendInteger(out_, value);
    *out_ += '\n';
}

void PromWriter::Sample(std::string_view name, const PromLabels& labels,
                        std::string_view extra_name, std::string_view extra_value, uint64_t value) {
    Start(name, labels, extra_name, extra_value);
    AppendInteger(out_, value);
    *out_ += '\n';
}

}  // namespace nvx::tool
