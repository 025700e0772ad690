#include "output.h"

#include <algorithm>

namespace nvx::tool {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The high four bits come first and a leading zero is kept: 0x0A gives "0a".
void AppendHexByte(std::string* out, uint8_t byte) {
    out->push_back(kHexDigits[byte >> 4]);
    out->push_back(kHexDigits[byte & 0x0F]);
}

// Length of the well-formed UTF-8 sequence at text[i], or 0 when it is not one
// (overlong forms, surrogates and values above U+10FFFF included).
size_t Utf8SequenceLength(std::string_view text, size_t i) {
    // The cast matters where char is signed: 0xC2 would otherwise be negative and fail the range
    // tests below.
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    size_t length = 0;
    uint8_t low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 followed by less than A0 would encode a value below U+0800, which fits in two bytes.
        // F0 has the same kind of limit at 90, for values below U+10000.
        if (lead == 0xE0) low = 0xA0;
        // ED A0 would begin the surrogates at U+D800; likewise F4 90 would begin at U+110000, past
        // the last code point.
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Checked before any later byte is read. E2 82 at the end of the text needs three bytes and
    // has two, so it counts as malformed.
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return length;
}

// An encoded C1 control, U+0080 to U+009F (C2 80 to C2 9F).
bool IsEncodedC1(std::string_view text, size_t i, size_t length) {
    // Testing the length first keeps text[i + 1] inside the text. A length of 2 also means the
    // second byte is at least 0x80, so just the upper bound is left to test.
    return length == 2 && static_cast<uint8_t>(text[i]) == 0xC2 &&
           static_cast<uint8_t>(text[i + 1]) <= 0x9F;
}

// The bytes of the character at text[i]: a whole well-formed UTF-8 sequence, else 1.
size_t CharacterLength(std::string_view text, size_t i) {
    if (static_cast<uint8_t>(text[i]) < 0x80) return 1;
    const size_t length = Utf8SequenceLength(text, i);
    // At least 1 even for a malformed byte, so loops that step by this length move on.
    return length ? length : 1;
}

// The length of the control character at text[i] (the start of a character), 0 when
// there is none.
size_t ControlAt(std::string_view text, size_t i) {
    // Inside a sequence the answer would be wrong: the 82 in E2 82 AC is part of a character, but
    // looked at alone it falls in the C1 range.
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return 1;
    if (byte < 0x80) return 0;
    const size_t length = Utf8SequenceLength(text, i);
    if (IsEncodedC1(text, i, length)) return 2;
    // A byte outside any UTF-8 sequence is a C1 control to a terminal that reads
    // 8-bit controls (0x9B starts an escape sequence there).
    return length == 0 && byte <= 0x9F ? 1 : 0;
}

void AppendJsonAscii(std::string* out, char c) {
    switch (c) {
        case '"':
            *out += "\\\"";
            return;
        case '\\':
            *out += "\\\\";
            return;
        case '\n':
            *out += "\\n";
            return;
        case '\r':
            *out += "\\r";
            return;
        case '\t':
            *out += "\\t";
            return;
        default:
            break;
    }
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) {
        *out += "\\u00";
        AppendHexByte(out, byte);
    } else {
        out->push_back(c);
    }
}

// Printable ASCII other than the backslash stands for itself: the common case, told
// in one pass without decoding characters.
bool PlainAscii(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        // The backslash is left out because Printable has to double it. In FirstControl it merely
        // leads to the full walk.
        if (byte < 0x20 || byte >= 0x7F || c == '\\') return false;
    }
    return true;
}

}  // namespace

size_t FirstControl(std::string_view text) {
    if (PlainAscii(text)) return std::string_view::npos;
    for (size_t i = 0; i < text.size(); i += CharacterLength(text, i)) {
        if (ControlAt(text, i)) return i;
    }
    return std::string_view::npos;
}

std::string Printable(std::string_view text) {
    if (PlainAscii(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t control = ControlAt(text, i);
        if (control) {
            for (size_t k = 0; k < control; ++k) {
                out += "\\x";
                AppendHexByte(&out, static_cast<uint8_t>(text[i + k]));
            }
            i += control;
            continue;
        }
        // Doubling keeps typed text apart from an escape: a real 0x1B byte shows as \x1b, the four
        // typed characters \x1b as \\x1b.
        if (text[i] == '\\') out += '\\';
        const size_t length = CharacterLength(text, i);
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        if (static_cast<uint8_t>(text[i]) < 0x80) {
            AppendJsonAscii(&out, text[i++]);
            continue;
        }
        const size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            // One replacement for each bad byte, then a step of one, so a well-formed character
            // right after it is still read whole.
            out += "\\ufffd";
            ++i;
        } else if (IsEncodedC1(text, i, length)) {
            out += "\\u00";
            AppendHexByte(&out, static_cast<uint8_t>(text[i + 1]));
            i += length;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    out += "\"";
    return out;
}

void JsonObject::Key(std::string_view key) {
    // An empty members_ marks the first member, which takes no comma. Each caller must append a
    // value straight after Key. Repeated keys are not checked for.
    if (!members_.empty()) members_ += ",";
    members_ += JsonString(key) + ":";
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view value) {
    Key(key);
    members_ += JsonString(value);
    return *this;
}

JsonObject& JsonObject::AddRaw(std::string_view key, std::string_view json) {
    Key(key);
    members_ += json;
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, int64_t value) {
    Key(key);
    members_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::AddBool(std::string_view key, bool value) {
    Key(key);
    members_ += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::AddNull(std::string_view key) {
    Key(key);
    members_ += "null";
    return *this;
}

namespace {

template <typename Cells>
std::string JoinedRow(const Cells& cells, const std::vector<size_t>& widths) {
    std::string out;
    // An upper bound for one allocation: two blanks per cell, all cell text and all widths.
    size_t room = 2 * cells.size();
    for (const std::string_view cell : cells) room += cell.size();
    for (const size_t width : widths) room += width;
    out.reserve(room);
    size_t i = 0;
    for (const std::string_view cell : cells) {
        out += cell;
        // i is raised before the test, so from here on the current column is i - 1. The last cell
        // leaves the loop without trailing blanks: "ab" and "c" with widths 4 and 1 give "ab",
        // four blanks, "c".
        if (++i == cells.size()) break;
        const size_t width = i - 1 < widths.size() ? widths[i - 1] : 0;
        // The comparison keeps the unsigned subtraction from wrapping when a cell is wider than
        // its column or the column has no width.
        out.append(width > cell.size() ? width - cell.size() : 0, ' ');
        out += "  ";
    }
    return out;
}

}  // namespace

std::string TableRow(const std::vector<std::string>& cells, const std::vector<size_t>& widths) {
    return JoinedRow(cells, widths);
}

std::string TableRow(std::initializer_list<std::string_view> cells,
                     const std::vector<size_t>& widths) {
    return JoinedRow(cells, widths);
}

std::vector<size_t> ColumnWidths(const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        // Rows may differ in length; the result has as many columns as the longest, and none when
        // there are no rows.
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    return widths;
}

std::string HexBytes(const uint8_t* data, size_t size, size_t max) {
    std::string out;
    const size_t shown = std::min(size, max);
    for (size_t i = 0; i < shown; ++i) {
        if (i) out.push_back(' ');
        AppendHexByte(&out, data[i]);
    }
    // Five bytes with a max of 3 show three pairs and then " ..."; exactly three bytes show no
    // dots.
    if (size > shown) out += " ...";
    return out;
}

std::string HexString(const uint8_t* data, size_t size) {
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) AppendHexByte(&out, data[i]);
    return out;
}

}  // namespace nvx::tool
