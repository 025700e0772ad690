#include "target_labels.h"

#include <algorithm>

#include "output.h"
#include "prometheus_text.h"

namespace nvx::tool {
namespace {

// The labels every sample of nvx serve carries already, and a histogram's own.
constexpr std::string_view kReserved[] = {"address", "resolved", "family", "probe", "le"};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view SkipBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    return text;
}

// A quoted value from just after its opening quote: *rest is left after the closing
// quote. false when the quote is never closed.
bool TakeQuoted(std::string_view* rest, std::string* value) {
    std::string_view text = *rest;
    while (!text.empty()) {
        const char c = text.front();
        text.remove_prefix(1);
        if (c == '"') {
            *rest = text;
            return true;
        }
        if (c == '\\' && !text.empty() && (text.front() == '"' || text.front() == '\\')) {
            *value += text.front();
            text.remove_prefix(1);
            continue;
        }
        *value += c;
    }
    return false;
}

bool CheckName(std::string_view name, const TargetLabels& labels, std::string* why) {
    if (!IsPromLabelName(name)) {
        *why = "'" + Printable(name) +
               "' is not a label name (letters, digits and '_', not first a digit nor '__')";
        return false;
    }
    if (std::find(std::begin(kReserved), std::end(kReserved), name) != std::end(kReserved)) {
        *why = "the label '" + std::string(name) + "' is nvx's own: choose another name";
        return false;
    }
    for (const TargetLabel& l : labels) {
        if (l.name == name) {
            *why = "the label '" + std::string(name) + "' is given twice";
            return false;
        }
    }
    return true;
}

// One NAME=VALUE word from the front of *rest.
bool TakeLabel(std::string_view* rest, TargetLabels* labels, std::string* why) {
    std::string_view text = *rest;
    const size_t end = std::min(text.find_first_of(" \t"), text.size());
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos || equals > end) {
        *why = "'" + Printable(text.substr(0, end)) + "' is not a label (NAME=VALUE)";
        return false;
    }
    const std::string_view name = text.substr(0, equals);
    if (!CheckName(name, *labels, why)) return false;
    text.remove_prefix(equals + 1);
    TargetLabel label{std::string(name), {}};
    if (!text.empty() && text.front() == '"') {
        text.remove_prefix(1);
        if (!TakeQuoted(&text, &label.value)) {
            *why = "the value of the label '" + label.name + "' has no closing quote";
            return false;
        }
        if (!text.empty() && !IsBlank(text.front())) {
            *why = "a blank must follow the quoted value of the label '" + label.name + "'";
            return false;
        }
    } else {
        const size_t stop = std::min(text.find_first_of(" \t"), text.size());
        label.value = std::string(text.substr(0, stop));
        if (label.value.find('"') != std::string::npos) {
            *why = "the value of the label '" + label.name +
                   "' holds a quote: quote the whole value (\\\" for a quote)";
            return false;
        }
        text.remove_prefix(stop);
    }
    labels->push_back(std::move(label));
    *rest = text;
    return true;
}

}  // namespace

bool SplitTargetLine(std::string_view line, std::string* address, TargetLabels* labels,
                     std::string* why) {
    const size_t end = std::min(line.find_first_of(" \t"), line.size());
    *address = std::string(line.substr(0, end));
    labels->clear();
    std::string_view rest = SkipBlanks(line.substr(end));
    while (!rest.empty()) {
        if (!TakeLabel(&rest, labels, why)) return false;
        rest = SkipBlanks(rest);
    }
    return true;
}

}  // namespace nvx::tool
