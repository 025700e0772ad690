// Reading the registry file's text: sections stand for keys, name=value lines for
// values. Names match without regard to case; blanks around names and values and a
// trailing carriage return are dropped; lines starting with ';' or '#' are comments.
#pragma once

#include <cstddef>
#include <string_view>

namespace nvx::os::posix {

// A range of offsets in the text, end excluded.
struct TextSpan {
    size_t begin = 0;
    size_t end = 0;
};

// The body of the first section called name: from the line after its header to the
// next header or the end of the text. False when there is no such section.
bool FindIniSection(std::string_view text, std::string_view name, TextSpan* body);

// The first value called name within a section body: where its text lies (empty
// spans sit right after the '='). False when the body has no such value.
bool FindIniValue(std::string_view text, TextSpan body, std::string_view name, TextSpan* value);

// Where a new line belongs at the end of a section body: after its last line that
// is not blank, or right after the header.
size_t IniInsertionPoint(std::string_view text, TextSpan body);

}  // namespace nvx::os::posix
