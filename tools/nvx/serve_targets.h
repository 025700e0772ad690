// nvx serve's list of targets, read as nvx probe reads its own (command-line words,
// address files with their labels, ranges) and read again on a reload. Needs the
// library started (addresses are checked by its parser).
#pragma once

#include <string>
#include <vector>

#include "serve_state.h"

namespace nvx::tool {

struct TargetSources {
    std::vector<std::string> words;  // addresses and ranges from the command line
    std::vector<std::string> files;  // address files, read in order ("-": stdin, once)
};

// Every target of the sources, in order, ranges expanded; an address given again is
// left out (its first line counts), as one device cannot be two series. false with
// *error naming the file and line (or the word) of what cannot be probed: a bad
// address, a placeholder address (serve has no MAC addresses to send to), a range
// refused; or an empty list. *repeated counts the addresses left out.
bool LoadTargets(const TargetSources& sources, ServeTargets* out, size_t* repeated,
                 std::string* error);

}  // namespace nvx::tool
