#include "community_option.h"

#include <cstring>
#include <fstream>
#include <vector>

#include "output.h"

namespace nvx::tool {
namespace {

// Overwrites every community given in the process's own words, so that process
// listings taken from now on show none of them (an option given twice leaves the
// first value as readable as the last).
void HideFromProcessList(const Invocation& call, const std::vector<std::string>& secrets) {
    const char* prefix = "--community=";
    const size_t prefix_length = std::strlen(prefix);
    for (int i = 2; i < call.argc; ++i) {
        char* word = call.argv[i];
        const bool inline_value = std::strncmp(word, prefix, prefix_length) == 0;
        char* value = inline_value ? word + prefix_length : word;
        const bool follows_option = i > 2 && std::strcmp(call.argv[i - 1], "--community") == 0;
        if (!inline_value && !follows_option) continue;
        for (const std::string& secret : secrets) {
            if (secret == value) {
                std::memset(value, 0, std::strlen(value));
                break;
            }
        }
    }
}

bool ReadCommunityFile(const std::string& path, std::string* out, std::string* error) {
    std::ifstream in(path);
    if (!in || !std::getline(in, *out)) {
        *error = "cannot read the community file '" + Printable(path) + "'";
        return false;
    }
    if (!out->empty() && out->back() == '\r') out->pop_back();
    return true;
}

}  // namespace

bool ReadCommunityOption(const Invocation& call, const ParsedArgs& parsed, size_t max_length,
                         std::string* community, bool* given, std::string* error) {
    *given = false;
    if (parsed.Has("community") && parsed.Has("community-file")) {
        *error = "give --community or --community-file, not both";
        return false;
    }
    if (auto text = parsed.Last("community")) {
        *community = *text;
        HideFromProcessList(call, parsed.values.at("community"));
    } else if (auto path = parsed.Last("community-file")) {
        if (!ReadCommunityFile(*path, community, error)) return false;
    } else {
        return true;
    }
    *given = true;
    if (community->empty() || community->size() > max_length) {
        *error = "the community must be 1 to " + std::to_string(max_length) + " bytes long";
        return false;
    }
    return true;
}

}  // namespace nvx::tool
