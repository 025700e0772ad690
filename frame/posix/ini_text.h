// Reading the registry file's text: sections stand for keys, name=value lines for
// values. Names match without regard to case; blanks around names and values are
// dropped; a line ends at "\n", "\r\n" or a lone "\r"; lines starting with ';' or
// '#' are comments. The text is read in one pass as it comes, in pieces of any
// size, so that a file of any length is read in bounded memory.
#pragma once

#include <cstddef>
#include <string_view>

namespace nvx::os::posix {

// A range of offsets in the text, end excluded.
struct TextSpan {
    size_t begin = 0;
    size_t end = 0;
};

// What one pass finds for one section and one value name in it.
struct IniFindings {
    bool section = false;         // the first section called so
    bool value = false;           // the first value called so within that section
    TextSpan value_span;          // where the value's text lies (empty spans sit after the '=')
    bool value_has_zero = false;  // a zero byte inside the value's text
    size_t value_copied = 0;      // bytes of the value copied out (terminator excluded)
    // Where a new line for the value belongs (after the section's last line that is
    // not blank, or right after its header), and the byte before that point (0 at
    // the start of the text).
    size_t insertion = 0;
    char before_insertion = 0;
    bool crlf = false;  // some line of the text ends with "\r\n"
    size_t size = 0;    // bytes read in all
};

class IniScanner {
  public:
    // Looks for section and, when name is not empty, the value called name in it;
    // copies up to room - 1 bytes of that value's text, terminated, into copy (room
    // may be 0). Names longer than kNameRoom never match.
    IniScanner(std::string_view section, std::string_view name, char* copy, size_t room);

    // The text's next bytes.
    void Feed(const char* data, size_t size);
    // After the last byte.
    const IniFindings& Finish();

    static constexpr size_t kNameRoom = 512;

  private:
    bool InComment() const;
    static size_t CommentBytes(const char* data, size_t size);
    void Byte(char c);
    void LineByte(char c);
    void EndLine(size_t next, char last);
    void StartLine(size_t at);
    bool KeptMatches(size_t begin, size_t end, std::string_view name) const;

    std::string_view section_;
    std::string_view name_;
    char* copy_;
    size_t room_;
    IniFindings found_;

    size_t pos_ = 0;  // offset of the next byte
    size_t line_begin_ = 0;
    bool pending_cr_ = false;  // a '\r' ended the line; a '\n' may follow
    char last_byte_ = 0;
    bool in_section_ = false;
    bool section_over_ = false;

    // The line being read.
    static constexpr size_t kNone = static_cast<size_t>(-1);
    size_t first_ = kNone;  // first byte that is not blank
    char first_char_ = 0;
    size_t last_end_ = 0;  // after the last byte that is not blank
    char last_char_ = 0;
    size_t eq_ = kNone;  // the first '='
    size_t value_begin_ = kNone;
    bool capturing_ = false;  // the line is the value looked for
    bool overflow_ = false;   // a byte that is not blank lay beyond the kept room
    bool zero_ = false;       // a zero byte in the value's text
    size_t copied_ = 0;
    char kept_[kNameRoom + 2];  // the line from its first byte that is not blank
    size_t kept_size_ = 0;
};

}  // namespace nvx::os::posix
