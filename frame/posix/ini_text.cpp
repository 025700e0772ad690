/*
 * Finds one section and one value in INI text in a single pass, however the text is cut into
 * pieces. Feed passes bytes to Byte, which splits lines; LineByte notes where a line's text, first
 * '=' and value lie; EndLine decides what the line was and resets the line state. Positions are
 * offsets in the whole text, so they hold across pieces. Finish must follow the last Feed, since
 * it settles a line still open.
 */
#include "frame/posix/ini_text.h"

#include <algorithm>
#include <cstring>

namespace nvx::os::posix {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// The views are kept, not copied, so both names must outlive the scanner. A null copy counts as no
// room, which lets room_ alone guard every write.
IniScanner::IniScanner(std::string_view section, std::string_view name, char* copy, size_t room)
    : section_(section), name_(name), copy_(copy), room_(copy ? room : 0) {
    if (room_) copy_[0] = '\0';
}

void IniScanner::Feed(const char* data, size_t size) {
    for (size_t i = 0; i < size;) {
        if (InComment()) {
            // Nothing in a comment matters but where its line ends.
            const size_t skip = CommentBytes(data + i, size - i);
            // Zero means a line end comes next, which Byte must handle.
            if (skip) {
                pos_ += skip;
                last_byte_ = data[i + skip - 1];
                i += skip;
                continue;
            }
        }
        Byte(data[i++]);
    }
}

// After a '\r' the old line's state is still in place, so the next byte has to reach Byte even if
// that line was a comment.
bool IniScanner::InComment() const {
    return !pending_cr_ && first_ != kNone && (first_char_ == ';' || first_char_ == '#');
}

// How many of the bytes come before the next line end.
size_t IniScanner::CommentBytes(const char* data, size_t size) {
    const void* lf = std::memchr(data, '\n', size);
    const size_t before_lf = lf ? static_cast<size_t>(static_cast<const char*>(lf) - data) : size;
    const void* cr = std::memchr(data, '\r', before_lf);
    return cr ? static_cast<size_t>(static_cast<const char*>(cr) - data) : before_lf;
}

const IniFindings& IniScanner::Finish() {
    if (pending_cr_) {
        pending_cr_ = false;
        EndLine(pos_, '\r');
    } else if (pos_ > line_begin_) {
        EndLine(pos_, last_byte_);
    }
    // Bytes may have been copied from a line that proved to be a header, such as "[x=1]" when the
    // name sought is "[x".
    if (room_ && !found_.value) copy_[0] = '\0';
    found_.size = pos_;
    return found_;
}

void IniScanner::Byte(char c) {
    if (pending_cr_) {
        pending_cr_ = false;
        if (c == '\n') {
            found_.crlf = true;
            last_byte_ = c;
            EndLine(++pos_, c);
            return;
        }
        // pos_ is already past the '\r': in "a\rb" the next line starts at 2, while in "a\r\nb"
        // the branch above makes it 3.
        EndLine(pos_, '\r');
    }
    last_byte_ = c;
    if (c == '\n') {
        EndLine(++pos_, c);
        return;
    }
    if (c == '\r') {
        pending_cr_ = true;
        ++pos_;
        return;
    }
    LineByte(c);
    ++pos_;
}

void IniScanner::LineByte(char c) {
    const bool blank = IsBlank(c);
    if (!blank) {
        if (first_ == kNone) {
            first_ = pos_;
            first_char_ = c;
        }
        last_end_ = pos_ + 1;
        last_char_ = c;
    }
    if (first_ != kNone) {
        if (kept_size_ < sizeof kept_) {
            kept_[kept_size_++] = c;
        } else if (!blank) {
            overflow_ = true;
        }
    }
    if (eq_ == kNone) {
        if (c != '=') return;
        eq_ = pos_;
        // Only the first line of the section's body with the name is the value; a
        // line that ends up a header is none (EndLine).
        capturing_ = in_section_ && !found_.value && !name_.empty() && first_char_ != ';' &&
                     first_char_ != '#' && !overflow_ && KeptMatches(0, eq_ - first_, name_);
        return;
    }
    if (!capturing_) return;
    if (value_begin_ == kNone) {
        if (blank) return;
        value_begin_ = pos_;
    }
    if (c == '\0') zero_ = true;
    // Blanks after the value are copied too, as more text may follow; EndLine cuts them off.
    if (room_ && copied_ < room_ - 1) copy_[copied_++] = c;
}

void IniScanner::EndLine(size_t next, char last) {
    const bool blank = first_ == kNone;
    const bool header =
        !blank && first_char_ == '[' && last_char_ == ']' && last_end_ - first_ >= 2;
    if (header) {
        // Any header closes the section, and section_over_ keeps a later one of the same name from
        // opening it again.
        if (in_section_) {
            in_section_ = false;
            section_over_ = true;
        } else if (!section_over_ && !overflow_ &&
                   KeptMatches(1, last_end_ - first_ - 1, section_)) {
            found_.section = true;
            in_section_ = true;
            found_.insertion = next;
            found_.before_insertion = last;
        }
    } else if (in_section_ && !blank) {
        // Comments move this point as well, but blank lines do not, so a new value goes before the
        // blank lines that end a section.
        found_.insertion = next;
        found_.before_insertion = last;
        if (capturing_) {
            found_.value = true;
            if (value_begin_ == kNone) {
                found_.value_span = TextSpan{eq_ + 1, eq_ + 1};
                copied_ = 0;
            } else {
                found_.value_span = TextSpan{value_begin_, last_end_};
                // For "a=x" with two blanks after it, copied_ is 3 but the span is 2 to 3, so one
                // byte stays.
                copied_ = std::min(copied_, last_end_ - value_begin_);
            }
            found_.value_has_zero = zero_;
            found_.value_copied = copied_;
            if (room_) copy_[copied_] = '\0';
        }
    }
    StartLine(next);
}

void IniScanner::StartLine(size_t at) {
    line_begin_ = at;
    first_ = kNone;
    first_char_ = 0;
    last_end_ = 0;
    last_char_ = 0;
    eq_ = kNone;
    value_begin_ = kNone;
    capturing_ = false;
    overflow_ = false;
    zero_ = false;
    kept_size_ = 0;
    copied_ = 0;
}

// Whether kept_[begin, end), blanks at its ends dropped, is name in any letter case.
bool IniScanner::KeptMatches(size_t begin, size_t end, std::string_view name) const {
    end = std::min(end, kept_size_);
    while (begin < end && IsBlank(kept_[begin])) ++begin;
    while (end > begin && IsBlank(kept_[end - 1])) --end;
    if (end - begin != name.size() || name.size() > kNameRoom) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (Lower(kept_[begin + i]) != Lower(name[i])) return false;
    }
    return true;
}

}  // namespace nvx::os::posix
