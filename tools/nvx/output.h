// Output formatting: aligned table rows, JSON objects one per line, and text made
// safe to show (addresses read from files may hold anything, terminal controls too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace nvx::tool {

// Where the text's first control character starts, or npos. Control characters are
// the bytes below 0x20 and 0x7F, the encoded C1 controls U+0080 to U+009F, and the
// bytes 0x80 to 0x9F outside any well-formed UTF-8 sequence (C1 controls to a terminal
// that reads 8-bit controls).
size_t FirstControl(std::string_view text);

// The text with every control character written as \xNN, byte by byte, and
// backslashes doubled, so that it shows as one line and cannot steer a terminal.
std::string Printable(std::string_view text);

// A JSON string literal, quotes included. Bytes that are not well-formed UTF-8 become
// U+FFFD, so the output always parses; control characters, C1 included, are escaped.
std::string JsonString(std::string_view text);

// Builds one JSON object, member by member, in the order added.
class JsonObject {
  public:
    JsonObject& Add(std::string_view key, std::string_view value);
    JsonObject& Add(std::string_view key, const char* value) {
        return Add(key, std::string_view(value));
    }
    JsonObject& Add(std::string_view key, int64_t value);
    JsonObject& AddBool(std::string_view key, bool value);
    JsonObject& AddNull(std::string_view key);
    // A member whose value is JSON text already (an array, a number beyond int64_t).
    JsonObject& AddRaw(std::string_view key, std::string_view json);
    // The object's text, "{...}", without a line end.
    std::string Text() const { return "{" + members_ + "}"; }

  private:
    void Key(std::string_view key);
    std::string members_;
};

// Table rows: each cell padded to its column's width, two blanks between columns, the
// last column unpadded. Widths count bytes of the (already printable) cells.
std::string TableRow(const std::vector<std::string>& cells, const std::vector<size_t>& widths);
std::string TableRow(std::initializer_list<std::string_view> cells,
                     const std::vector<size_t>& widths);
// Widths that fit every row given (the header among them).
std::vector<size_t> ColumnWidths(const std::vector<std::vector<std::string>>& rows);

// Up to max bytes as two-digit lower-case hexadecimal pairs separated by blanks, with
// " ..." when there were more.
std::string HexBytes(const uint8_t* data, size_t size, size_t max);

// All bytes as two-digit lower-case hexadecimal, without separators.
std::string HexString(const uint8_t* data, size_t size);

}  // namespace nvx::tool
