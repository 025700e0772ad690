#include "args.h"

#include <algorithm>
#include <charconv>
#include <cstddef>

namespace nvx::tool {
namespace {

const OptionSpec* FindLong(const std::vector<OptionSpec>& specs, std::string_view name) {
    for (const OptionSpec& s : specs)
        if (name == s.long_name) return &s;
    return nullptr;
}

const OptionSpec* FindShort(const std::vector<OptionSpec>& specs, char name) {
    for (const OptionSpec& s : specs)
        if (s.short_name != 0 && s.short_name == name) return &s;
    return nullptr;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Parses one "--name[=value]" word; may take the next word as the value.
bool ParseLong(const std::vector<OptionSpec>& specs, const std::vector<std::string>& args,
               size_t* i, ParsedArgs* out, std::string* error) {
    const std::string& word = args[*i];
    const size_t eq = word.find('=');
    const std::string name = word.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const OptionSpec* spec = FindLong(specs, name);
    if (!spec) {
        *error = "unknown option '--" + name + "'";
        return false;
    }
    if (!spec->value_name) {
        if (eq != std::string::npos) {
            *error = "option '--" + name + "' takes no value";
            return false;
        }
        out->values[spec->long_name].emplace_back();
        return true;
    }
    if (eq != std::string::npos) {
        out->values[spec->long_name].push_back(word.substr(eq + 1));
        return true;
    }
    if (*i + 1 >= args.size()) {
        *error = "option '--" + name + "' needs a value (" + spec->value_name + ")";
        return false;
    }
    out->values[spec->long_name].push_back(args[++*i]);
    return true;
}

// Parses one "-x[value]" word (one short option per word).
bool ParseShort(const std::vector<OptionSpec>& specs, const std::vector<std::string>& args,
                size_t* i, ParsedArgs* out, std::string* error) {
    const std::string& word = args[*i];
    const OptionSpec* spec = FindShort(specs, word[1]);
    if (!spec) {
        *error = "unknown option '" + word.substr(0, 2) + "'";
        return false;
    }
    if (!spec->value_name) {
        if (word.size() > 2) {
            *error = "option '" + word.substr(0, 2) + "' takes no value";
            return false;
        }
        out->values[spec->long_name].emplace_back();
        return true;
    }
    if (word.size() > 2) {
        out->values[spec->long_name].push_back(word.substr(2));
        return true;
    }
    if (*i + 1 >= args.size()) {
        *error = "option '" + word + "' needs a value (" + spec->value_name + ")";
        return false;
    }
    out->values[spec->long_name].push_back(args[++*i]);
    return true;
}

}  // namespace

std::optional<std::string> ParsedArgs::Last(const std::string& name) const {
    auto it = values.find(name);
    if (it == values.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
}

bool ParseArgs(const std::vector<OptionSpec>& specs, const std::vector<std::string>& args,
               ParsedArgs* out, std::string* error) {
    bool options_ended = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (options_ended || word.size() < 2 || word[0] != '-') {
            out->positionals.push_back(word);
        } else if (word == "--") {
            options_ended = true;
        } else if (word[1] == '-') {
            if (!ParseLong(specs, args, &i, out, error)) return false;
        } else if (!ParseShort(specs, args, &i, out, error)) {
            return false;
        }
    }
    return true;
}

std::string OptionsHelp(const std::vector<OptionSpec>& specs) {
    std::vector<std::string> left;
    size_t width = 0;
    for (const OptionSpec& s : specs) {
        std::string text = s.short_name ? std::string("-") + s.short_name + ", " : "    ";
        text += std::string("--") + s.long_name;
        if (s.value_name) text += std::string(" ") + s.value_name;
        width = std::max(width, text.size());
        left.push_back(std::move(text));
    }
    std::string out;
    for (size_t i = 0; i < specs.size(); ++i)
        out += "  " + left[i] + std::string(width - left[i].size() + 2, ' ') + specs[i].help + "\n";
    return out;
}

bool ParseNumber(std::string_view text, uint64_t min, uint64_t max, uint64_t* out) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    if (ec != std::errc() || ptr != end || value < min || value > max) return false;
    *out = value;
    return true;
}

bool ParseMac(std::string_view text, uint8_t mac[6]) {
    // 12 digits in a row, or 17 characters with a separator after each pair.
    const bool separated = text.size() == 17;
    if (!separated && text.size() != 12) return false;
    const size_t step = separated ? 3 : 2;
    const char separator = separated ? text[2] : 0;
    if (separated && separator != '-' && separator != ':') return false;
    uint8_t bytes[6];
    for (size_t i = 0; i < 6; ++i) {
        const size_t at = i * step;
        const int high = HexValue(text[at]);
        const int low = HexValue(text[at + 1]);
        if (high < 0 || low < 0) return false;
        if (separated && i < 5 && text[at + 2] != separator) return false;
        bytes[i] = static_cast<uint8_t>(high * 16 + low);
    }
    for (size_t i = 0; i < 6; ++i) mac[i] = bytes[i];
    return true;
}

}  // namespace nvx::tool
