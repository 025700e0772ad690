#include "family_option.h"

#include "nvx.h"

namespace nvx::tool {

bool ReadFamilyOption(const ParsedArgs& parsed, int32_t* family, std::string* error) {
    if (parsed.Has("ipv4") && parsed.Has("ipv6")) {
        *error = "give -4 or -6, not both";
        return false;
    }
    if (parsed.Has("ipv4")) *family = NVX_FAMILY_IPV4_ONLY;
    if (parsed.Has("ipv6")) *family = NVX_FAMILY_IPV6_ONLY;
    return true;
}

}  // namespace nvx::tool
