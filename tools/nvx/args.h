// Command-line options of one subcommand: a table of what it accepts, parsed into
// positional words and option values. Pure text work, no library calls.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvx::tool {

struct OptionSpec {
    const char* long_name;   // without the leading "--"
    char short_name;         // 0 for none
    const char* value_name;  // null for a flag; else the word shown in the help
    const char* help;        // one line
};

struct ParsedArgs {
    std::vector<std::string> positionals;
    std::map<std::string, std::vector<std::string>> values;  // by long name, in order

    bool Has(const std::string& name) const { return values.count(name) != 0; }
    // The last value given for the option (an option given twice counts once).
    std::optional<std::string> Last(const std::string& name) const;
};

// Parses args (the words after the subcommand) with getopt_long, keeping the words'
// order. Accepts --name value, --name=value, -x value, -xvalue, short options
// combined (-sj4 is -s -j 4), and "--" ending the options; long names only whole.
// false with *error set to a sentence naming the option that was wrong. Adding an
// option is one more OptionSpec in the command's table.
bool ParseArgs(const std::vector<OptionSpec>& specs, const std::vector<std::string>& args,
               ParsedArgs* out, std::string* error);

// The options part of a --help text: one aligned line per option.
std::string OptionsHelp(const std::vector<OptionSpec>& specs);

// Decimal number within [min, max], the whole text; nothing else (no sign, no blanks).
bool ParseNumber(std::string_view text, uint64_t min, uint64_t max, uint64_t* out);

// A MAC address: six pairs of hexadecimal digits separated by '-' or ':', or twelve
// digits in a row. false for anything else.
bool ParseMac(std::string_view text, uint8_t mac[6]);

}  // namespace nvx::tool
