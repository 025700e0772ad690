// Address lists read from a file: one address per line, optionally followed by labels
// (target_labels.h); blank lines and everything after a '#' are ignored. A line longer than 4096
// bytes, or one holding a control character (other than tabs and a carriage return ending it),
// fails the whole file.
#pragma once

#include <string>
#include <vector>

#include "target_labels.h"

namespace nvx::tool {

struct ListedAddress {
    std::string text;
    std::string origin;        // "FILE:LINE" for error messages; empty for a command-line word
    TargetLabels labels = {};  // the line's labels after the address; none on a command line
};

// Appends the file's addresses ("-" reads standard input). false with *error naming
// the file and why it could not be read, or "FILE:LINE: " and what is wrong there.
bool ReadAddressFile(const std::string& path, std::vector<ListedAddress>* out, std::string* error);

}  // namespace nvx::tool
