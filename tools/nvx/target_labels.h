// Labels an address file gives its targets: the words after the address on its line,
// each NAME=VALUE, as in
//
//   10.1.2.3   site=berlin  model="LaserWriter 16/600"
//
// nvx serve adds them to every sample of the device, for Prometheus's relabelling;
// nvx probe reads the same files and ignores them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nvx::tool {

struct TargetLabel {
    std::string name;
    std::string value;
};
using TargetLabels = std::vector<TargetLabel>;

// Splits a line (no comment, blanks trimmed at both ends) into its first word, the
// address, and the labels after it. A NAME is a Prometheus label name that the
// exporter does not use itself (address, resolved, family, probe, le); a VALUE is a word
// without blanks or quotes, or a double-quoted text in which \" and \\ stand for a
// quote and a backslash. A name given twice is refused. false with *why saying what
// is wrong, naming the word.
bool SplitTargetLine(std::string_view line, std::string* address, TargetLabels* labels,
                     std::string* why);

}  // namespace nvx::tool
