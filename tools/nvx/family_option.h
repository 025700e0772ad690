// -4 / -6, fping's letters, for the commands that probe names: a name at its IPv4
// address only, or at its IPv6 one only (literals are probed at their own family).
#pragma once

#include <cstdint>
#include <string>

#include "args.h"

namespace nvx::tool {

inline constexpr OptionSpec kIpv4Option = {"ipv4", '4', nullptr,
                                           "probe names at their IPv4 address only"};
inline constexpr OptionSpec kIpv6Option = {"ipv6", '6', nullptr,
                                           "probe names at their IPv6 address only"};

// The NVX_FAMILY_* the options ask for: *family left as it was when neither was given;
// false with *error when both were.
bool ReadFamilyOption(const ParsedArgs& parsed, int32_t* family, std::string* error);

}  // namespace nvx::tool
