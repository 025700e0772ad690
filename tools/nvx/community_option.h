// The community options of the commands that speak SNMP: --community TEXT, or, out
// of sight of process listings, --community-file FILE (its first line). A community
// is a credential: it is blanked from the process's words once read, and never
// printed.
#pragma once

#include <cstddef>
#include <string>

#include "args.h"
#include "command.h"

namespace nvx::tool {

// Reads whichever of the two options was given. true with *given false when neither
// was; true with *given and *community when one was, 1 to max_length bytes long;
// false with *error set when both were given, the file cannot be read, or the
// community is empty or too long.
bool ReadCommunityOption(const Invocation& call, const ParsedArgs& parsed, size_t max_length,
                         std::string* community, bool* given, std::string* error);

}  // namespace nvx::tool
