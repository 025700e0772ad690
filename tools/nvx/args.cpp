#include "args.h"

#include <algorithm>
#include <charconv>
#include <cstddef>

#include <getopt.h>

#include "output.h"

namespace nvx::tool {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// getopt_long reports a long option by its table index plus this, a short one by
// its letter, so that both map back to their table entry.
constexpr int kLongBase = 256;

// One parse's view of the table in getopt_long's terms: "-" returns positionals in
// order (no reordering of the words, whatever POSIXLY_CORRECT says), ":" reports a
// missing value apart from an unknown option.
struct GetoptTable {
    std::string shorts = "-:";
    std::vector<option> longs;

    explicit GetoptTable(const std::vector<OptionSpec>& specs) {
        for (size_t i = 0; i < specs.size(); ++i) {
            const OptionSpec& s = specs[i];
            const int has_arg = s.value_name ? required_argument : no_argument;
            longs.push_back({s.long_name, has_arg, nullptr, kLongBase + static_cast<int>(i)});
            if (s.short_name == 0) continue;
            shorts += s.short_name;
            if (s.value_name) shorts += ':';
        }
        longs.push_back({nullptr, 0, nullptr, 0});
    }
};

const OptionSpec* SpecOf(const std::vector<OptionSpec>& specs, int code) {
    if (code >= kLongBase && static_cast<size_t>(code - kLongBase) < specs.size())
        return &specs[static_cast<size_t>(code - kLongBase)];
    for (const OptionSpec& s : specs)
        if (code > 0 && s.short_name == code) return &s;
    return nullptr;
}

// The option's name as the word gave it: "--name" without any "=value".
std::string LongWord(const char* word) {
    const std::string text = word;
    return text.substr(0, text.find('='));
}

// The option's name as an error message shows it: controls escaped.
std::string Shown(const std::string& name) {
    return Printable(name);
}

// getopt_long takes any unambiguous prefix of a long name; only whole names are
// accepted here, so that a new option never changes what an old abbreviation meant.
bool IsWholeName(const char* word, const OptionSpec& spec) {
    return LongWord(word) == std::string("--") + spec.long_name;
}

// The sentence for a word getopt_long refused. word is the long option's word (valid
// when code is 0 or a long index); code is optopt.
std::string Refusal(const std::vector<OptionSpec>& specs, const char* word, int code) {
    const OptionSpec* spec = SpecOf(specs, code);
    if (code > 0 && code < kLongBase) {
        const std::string name = Shown(std::string("-") + static_cast<char>(code));
        if (!spec) return "unknown option '" + name + "'";
        return "option '" + name + "' needs a value (" + spec->value_name + ")";
    }
    const std::string name = Shown(LongWord(word));
    if (!spec || !IsWholeName(word, *spec)) return "unknown option '" + name + "'";
    if (!spec->value_name) return "option '" + name + "' takes no value";
    return "option '" + name + "' needs a value (" + spec->value_name + ")";
}

}  // namespace

std::optional<std::string> ParsedArgs::Last(const std::string& name) const {
    auto it = values.find(name);
    if (it == values.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
}

bool ParseArgs(const std::vector<OptionSpec>& specs, const std::vector<std::string>& args,
               ParsedArgs* out, std::string* error) {
    std::vector<std::string> words = {"nvx"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    const GetoptTable table(specs);
    opterr = 0;
    optind = 0;  // starts a fresh parse (glibc and the BSD-derived parsers alike)
    for (;;) {
        const int word_at = optind < 1 ? 1 : optind;
        const int code =
            getopt_long(argc, argv.data(), table.shorts.c_str(), table.longs.data(), nullptr);
        if (code == -1) break;
        if (code == 1) {
            out->positionals.emplace_back(optarg);
            continue;
        }
        const OptionSpec* spec = code == '?' || code == ':' ? nullptr : SpecOf(specs, code);
        if (!spec || (code >= kLongBase && !IsWholeName(argv[word_at], *spec))) {
            const int refused = spec ? code : optopt;
            // A refused long option has moved optind past its word (and its value).
            const int long_at = code >= kLongBase ? word_at : optind - 1;
            *error = Refusal(specs, argv[long_at < 1 ? 1 : long_at], refused);
            return false;
        }
        out->values[spec->long_name].emplace_back(spec->value_name ? optarg : "");
    }
    for (int i = optind; i < argc; ++i) out->positionals.emplace_back(argv[i]);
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
