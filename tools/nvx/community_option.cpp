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

// A community file is read this far and no further: a community is one short line.
constexpr size_t kCommunityFileMax = 4096;

// The first line of the file, read no further than kCommunityFileMax bytes; a file
// without a line end within them, or a line holding a NUL (which would cut the
// community short without a word), is refused.
bool ReadCommunityFile(const std::string& path, std::string* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    const std::string shown = "the community file '" + Printable(path) + "'";
    std::string text(kCommunityFileMax + 1, '\0');
    if (in) in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (!in && !in.eof()) {
        *error = "cannot read " + shown;
        return false;
    }
    text.resize(static_cast<size_t>(in.gcount()));
    const size_t end = text.find('\n');
    if (end == std::string::npos && text.size() > kCommunityFileMax) {
        *error =
            shown + " has no line end in its first " + std::to_string(kCommunityFileMax) + " bytes";
        return false;
    }
    *out = text.substr(0, end);
    if (!out->empty() && out->back() == '\r') out->pop_back();
    if (out->find('\0') != std::string::npos) {
        *error = shown + " holds a NUL byte in its first line";
        return false;
    }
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
