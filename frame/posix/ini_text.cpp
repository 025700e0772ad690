#include "frame/posix/ini_text.h"

namespace nvx::os::posix {
namespace {

struct Line {
    size_t begin;  // first character
    size_t end;    // end of the content: before "\n", "\r\n" or the end of the text
    size_t next;   // start of the next line
};

Line LineAt(std::string_view text, size_t pos) {
    size_t nl = text.find('\n', pos);
    const size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    if (end > pos && text[end - 1] == '\r') --end;
    return Line{pos, end, next};
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

TextSpan Trim(std::string_view text, size_t begin, size_t end) {
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return TextSpan{begin, end};
}

std::string_view View(std::string_view text, TextSpan span) {
    return text.substr(span.begin, span.end - span.begin);
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

// The name inside a header line "[name]", or false for any other line.
bool HeaderName(std::string_view text, const Line& line, TextSpan* name) {
    const TextSpan t = Trim(text, line.begin, line.end);
    if (t.end - t.begin < 2 || text[t.begin] != '[' || text[t.end - 1] != ']') return false;
    *name = Trim(text, t.begin + 1, t.end - 1);
    return true;
}

}  // namespace

bool FindIniSection(std::string_view text, std::string_view name, TextSpan* body) {
    size_t pos = 0;
    while (pos < text.size()) {
        const Line line = LineAt(text, pos);
        pos = line.next;
        TextSpan header;
        if (!HeaderName(text, line, &header) || !SameName(View(text, header), name)) continue;
        body->begin = line.next;
        body->end = text.size();
        while (pos < text.size()) {
            const Line inner = LineAt(text, pos);
            if (HeaderName(text, inner, &header)) {
                body->end = inner.begin;
                break;
            }
            pos = inner.next;
        }
        return true;
    }
    return false;
}

bool FindIniValue(std::string_view text, TextSpan body, std::string_view name, TextSpan* value) {
    for (size_t pos = body.begin; pos < body.end;) {
        const Line line = LineAt(text, pos);
        pos = line.next;
        const TextSpan t = Trim(text, line.begin, line.end);
        if (t.begin == t.end || text[t.begin] == ';' || text[t.begin] == '#') continue;
        const size_t eq = View(text, t).find('=');
        if (eq == std::string_view::npos) continue;
        if (!SameName(View(text, Trim(text, t.begin, t.begin + eq)), name)) continue;
        *value = Trim(text, t.begin + eq + 1, t.end);
        return true;
    }
    return false;
}

size_t IniInsertionPoint(std::string_view text, TextSpan body) {
    size_t point = body.begin;
    for (size_t pos = body.begin; pos < body.end;) {
        const Line line = LineAt(text, pos);
        pos = line.next;
        const TextSpan t = Trim(text, line.begin, line.end);
        if (t.begin != t.end) point = line.next;
    }
    return point;
}

}  // namespace nvx::os::posix
