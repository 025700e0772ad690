// The tool's text handling: option parsing, numbers, MAC addresses, JSON and safe text.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "args.h"
#include "output.h"

namespace nvx::tool {
namespace {

const std::vector<OptionSpec> kSpecs = {
    {"jobs", 'j', "N", "workers"},
    {"json", 's', nullptr, "json"},
    {"file", 'f', "FILE", "list"},
};

// One command line and what must come of it. When ok is false just the error is compared, so the
// expected positionals, jobs and json of such a case are not looked at.
struct ArgsCase {
    const char* label;
    std::vector<std::string> args;
    bool ok;
    std::vector<std::string> positionals;
    std::string jobs;  // last value of --jobs, "" when absent
    bool json;
    std::string error;  // part of the error when !ok
};
// Makes GoogleTest show a failing case by its label and not as raw bytes.
void PrintTo(const ArgsCase& c, std::ostream* os) {
    *os << c.label;
}

class ParseArgsTest : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(ParseArgsTest, SplitsWordsIntoOptionsAndPositionals) {
    const ArgsCase& c = GetParam();
    ParsedArgs parsed;
    std::string error;
    // The error is streamed so that a good line wrongly refused shows why. The check must stop the
    // test, since the code below relies on the outcome being the expected one.
    ASSERT_EQ(ParseArgs(kSpecs, c.args, &parsed, &error), c.ok) << error;
    if (!c.ok) {
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        return;
    }
    EXPECT_EQ(parsed.positionals, c.positionals);
    EXPECT_EQ(parsed.Last("jobs").value_or(""), c.jobs);
    EXPECT_EQ(parsed.Has("json"), c.json);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseArgsTest,
    ::testing::Values(
        ArgsCase{"separate_value", {"-j", "4", "a"}, true, {"a"}, "4", false, ""},
        ArgsCase{"attached_short", {"-j8", "a", "b"}, true, {"a", "b"}, "8", false, ""},
        ArgsCase{"long_equals", {"--jobs=3", "--json"}, true, {}, "3", true, ""},
        ArgsCase{"long_separate", {"x", "--jobs", "5", "y"}, true, {"x", "y"}, "5", false, ""},
        ArgsCase{"last_wins", {"-j", "1", "--jobs", "2"}, true, {}, "2", false, ""},
        ArgsCase{"dash_dash_ends", {"--", "--json", "-j"}, true, {"--json", "-j"}, "", false, ""},
        ArgsCase{"lone_dash_positional", {"-"}, true, {"-"}, "", false, ""},
        ArgsCase{"empty_value_kept", {"--jobs="}, true, {}, "", false, ""},
        ArgsCase{"missing_value", {"a", "-j"}, false, {}, "", false, "'-j' needs a value (N)"},
        ArgsCase{"missing_long_value", {"--file"}, false, {}, "", false, "needs a value (FILE)"},
        ArgsCase{"unknown_long", {"--jsonx"}, false, {}, "", false, "unknown option '--jsonx'"},
        ArgsCase{"unknown_short", {"-x1"}, false, {}, "", false, "unknown option '-x'"},
        ArgsCase{"flag_value", {"--json=1"}, false, {}, "", false, "takes no value"},
        ArgsCase{"flag_then_short_value", {"-sj4", "a"}, true, {"a"}, "4", true, ""},
        ArgsCase{"flags_then_separate_value", {"-sj", "6"}, true, {}, "6", true, ""},
        ArgsCase{"value_swallows_rest", {"-j4s"}, true, {}, "4s", false, ""},
        ArgsCase{"unknown_in_cluster", {"-sx"}, false, {}, "", false, "unknown option '-x'"},
        ArgsCase{"cluster_missing_value", {"-sj"}, false, {}, "", false, "'-j' needs a value (N)"},
        ArgsCase{"abbreviation_refused", {"--jso"}, false, {}, "", false, "unknown option '--jso'"},
        ArgsCase{
            "abbreviated_value_refused", {"--fi=x"}, false, {}, "", false, "unknown option '--fi'"},
        ArgsCase{"dash_value", {"--jobs", "-1"}, true, {}, "-1", false, ""},
        ArgsCase{"positionals_around_a_flag", {"a", "-s", "b"}, true, {"a", "b"}, "", true, ""}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

// Values given through "-f" and "--file" are gathered under the long name in the order they came.
TEST(ParseArgsTest, EveryValueOfARepeatedOptionIsKept) {
    ParsedArgs parsed;
    std::string error;
    ASSERT_TRUE(ParseArgs(kSpecs, {"-f", "a", "--file=b"}, &parsed, &error));
    EXPECT_EQ(parsed.values["file"], (std::vector<std::string>{"a", "b"}));
}

// A text with the inclusive range it is read against. The expected value counts only when ok is
// true.
struct NumberCase {
    const char* text;
    uint64_t min, max;
    bool ok;
    uint64_t value;
};

class ParseNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ParseNumberTest, AcceptsOnlyWholeDecimalNumbersInRange) {
    const NumberCase& c = GetParam();
    // A marker that no case expects as its result. Finding it afterwards shows that a refused text
    // left the variable alone.
    uint64_t value = 777;
    EXPECT_EQ(ParseNumber(c.text, c.min, c.max, &value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : 777u) << c.text;
}

// Both ends of a range are accepted: 3 fits 0 to 3 and 4 does not. Signs, blanks and a 0x prefix
// are refused, while leading zeros are allowed and stay decimal, so "007" is 7. The last text is 2
// to the power 64, one more than UINT64_MAX.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseNumberTest,
    ::testing::Values(NumberCase{"0", 0, 3, true, 0}, NumberCase{"3", 0, 3, true, 3},
                      NumberCase{"4", 0, 3, false, 0}, NumberCase{"65535", 1, 65535, true, 65535},
                      NumberCase{"65536", 1, 65535, false, 0}, NumberCase{"0", 1, 9, false, 0},
                      NumberCase{"", 0, 9, false, 0}, NumberCase{"+1", 0, 9, false, 0},
                      NumberCase{" 1", 0, 9, false, 0}, NumberCase{"1 ", 0, 9, false, 0},
                      NumberCase{"0x10", 0, 99, false, 0}, NumberCase{"007", 0, 9, true, 7},
                      // Beyond 64 bits is out of range, never wrapped.
                      NumberCase{"18446744073709551616", 0, UINT64_MAX, false, 0}));

struct MacCase {
    const char* text;
    bool ok;
    uint8_t mac[6];
};

class ParseMacTest : public ::testing::TestWithParam<MacCase> {};

TEST_P(ParseMacTest, ReadsSixBytesOrNothing) {
    const MacCase& c = GetParam();
    // No accepted case holds a byte of 9, so a byte that was not written shows up in the
    // comparison. A refused text must leave all six as they are, even when its error comes in the
    // last digit.
    uint8_t mac[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(ParseMac(c.text, mac), c.ok) << c.text;
    const uint8_t untouched[6] = {9, 9, 9, 9, 9, 9};
    const uint8_t* want = c.ok ? c.mac : untouched;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(mac[i], want[i]) << c.text << " byte " << i;
}

// Hyphens, colons or no separator at all are accepted, in either letter case, but one address must
// keep to one style.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseMacTest,
    ::testing::Values(MacCase{"00-A0-C9-12-34-56", true, {0x00, 0xA0, 0xC9, 0x12, 0x34, 0x56}},
                      MacCase{"02:11:22:33:44:ff", true, {0x02, 0x11, 0x22, 0x33, 0x44, 0xFF}},
                      MacCase{"00a0c9123456", true, {0x00, 0xA0, 0xC9, 0x12, 0x34, 0x56}},
                      MacCase{"00-A0:C9-12-34-56", false, {}},   // mixed separators
                      MacCase{"00-A0-C9-12-34-5G", false, {}},   // not a digit
                      MacCase{"00-A0-C9-12-34-5", false, {}},    // one short
                      MacCase{"00-A0-C9-12-34-567", false, {}},  // one long
                      MacCase{"00.A0.C9.12.34.56", false, {}},   // other separator
                      MacCase{"", false, {}}));

struct TextCase {
    std::string in;
    std::string json;       // JsonString
    std::string printable;  // Printable
};

class TextFormsTest : public ::testing::TestWithParam<TextCase> {};

// The same input goes through both forms because their rules differ. JsonString adds the quotes
// and replaces broken UTF-8, while Printable adds none and keeps bytes that a terminal would not
// take as controls.
TEST_P(TextFormsTest, EscapesWhatWouldBreakTheOutput) {
    EXPECT_EQ(JsonString(GetParam().in), GetParam().json);
    EXPECT_EQ(Printable(GetParam().in), GetParam().printable);
}

// Printable leaves a quote alone but doubles a backslash, so its own \x escapes cannot be confused
// with text that was there before. Literals are split after some hex escapes because a following
// hex digit, such as the c of "cker", would be read as part of the escape. Text with a zero byte
// is built with an explicit length, since it would otherwise end there. In broken UTF-8 each bad
// byte becomes its own U+FFFD: the three bytes of the surrogate give three.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextFormsTest,
    ::testing::Values(TextCase{"10.1.2.3", "\"10.1.2.3\"", "10.1.2.3"},
                      TextCase{"a\"b\\c", "\"a\\\"b\\\\c\"", "a\"b\\\\c"},
                      TextCase{"t\tn\nr\r", "\"t\\tn\\nr\\r\"", "t\\x09n\\x0ar\\x0d"},
                      TextCase{"\x1b[31m", "\"\\u001b[31m\"", "\\x1b[31m"},
                      TextCase{std::string("a\0b", 3), "\"a\\u0000b\"", "a\\x00b"},
                      TextCase{"\x7f", "\"\\u007f\"", "\\x7f"},
                      // Well-formed UTF-8 passes through; broken sequences become U+FFFD.
                      TextCase{"dr\xc3\xbc"
                               "cker",
                               "\"dr\xc3\xbc"
                               "cker\"",
                               "dr\xc3\xbc"
                               "cker"},
                      TextCase{"\xf0\x9f\x96\xa8", "\"\xf0\x9f\x96\xa8\"", "\xf0\x9f\x96\xa8"},
                      TextCase{"x\xc3", "\"x\\ufffd\"", "x\xc3"},  // cut short at the end
                      TextCase{"\xc0\xaf", "\"\\ufffd\\ufffd\"", "\xc0\xaf"},  // overlong '/'
                      // Bytes 0x80 to 0x9F outside a sequence are C1 controls to an
                      // 8-bit terminal: escaped.
                      TextCase{"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\"",
                               "\xed\xa0\\x80"},  // surrogate
                      TextCase{"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\"",
                               "\xf4\\x90\\x80\\x80"},  // above U+10FFFF
                      TextCase{"\xff", "\"\\ufffd\"", "\xff"},
                      TextCase{"a\x9b"
                               "31mb",
                               "\"a\\ufffd31mb\"", "a\\x9b31mb"},  // 8-bit CSI
                      TextCase{"\x80\x9f\xa0", "\"\\ufffd\\ufffd\\ufffd\"", "\\x80\\x9f\xa0"},
                      // Encoded C1 controls (U+0080 to U+009F) are escaped too; U+00A0
                      // and up, and sequences whose later bytes lie in 0x80 to 0x9F, are not.
                      TextCase{"\xc2\x9b"
                               "31m",
                               "\"\\u009b31m\"", "\\xc2\\x9b31m"},
                      TextCase{"\xc2\x80\xc2\x85\xc2\x9f", "\"\\u0080\\u0085\\u009f\"",
                               "\\xc2\\x80\\xc2\\x85\\xc2\\x9f"},
                      TextCase{"\xc2\xa0\xc5\x9b", "\"\xc2\xa0\xc5\x9b\"", "\xc2\xa0\xc5\x9b"}));

// The result is a byte offset, not a count of characters: the four-byte sequence and the x put
// 0x7f at 5. For an encoded C1 control it is the offset of the lead byte, so "x\xc2\x85" gives 1.
// A broken byte such as 0xff is not a control and is passed over.
TEST(FirstControlTest, FindsTheFirstControlCharacterOfAnyKind) {
    const size_t none = std::string_view::npos;
    const struct {
        std::string text;
        size_t at;
    } cases[] = {
        {"10.1.2.3", none},
        {"", none},
        {"a\tb", 1},
        {std::string("ab\0", 3), 2},
        {"\xf0\x9f\x96\xa8x\x7f", 5},  // the sequence's own 0x9F and 0x96 are no controls
        {"x\xc2\x85", 1},
        {"\xc3\xbc\x9b", 2},
        {"\xc2\xa0\xff", none},
    };
    for (const auto& c : cases) EXPECT_EQ(FirstControl(c.text), c.at) << Printable(c.text);
}

TEST(JsonObjectTest, MembersInOrderWithTheirTypes) {
    JsonObject o;
    // The calls chain, and members appear in the order they were added. The cast to int64_t picks
    // the signed number form, which writes -5 without quotes.
    o.Add("address", "a\"b").Add("ms", int64_t{-5}).AddBool("up", false).AddNull("x");
    EXPECT_EQ(o.Text(), "{\"address\":\"a\\\"b\",\"ms\":-5,\"up\":false,\"x\":null}");
    EXPECT_EQ(JsonObject().Text(), "{}");
}

// A width is the longest cell of its column, and two spaces follow each padded cell. "A" is padded
// to 4 and gets the gap, so five spaces stand before "BB". The last column gets no padding, which
// keeps blanks off the line's end.
TEST(TableRowTest, PadsEveryColumnButTheLast) {
    const std::vector<std::vector<std::string>> rows = {{"A", "BB", "C"}, {"long", "x", "tail"}};
    const std::vector<size_t> widths = ColumnWidths(rows);
    EXPECT_EQ(widths, (std::vector<size_t>{4, 2, 4}));
    EXPECT_EQ(TableRow(rows[0], widths), "A     BB  C");
    EXPECT_EQ(TableRow(rows[1], widths), "long  x   tail");
}

// The arguments after the data are its length and the most bytes to show. With 5 bytes and a limit
// of 3 the dots mark that something was left out; a limit that is not reached adds none. HexString
// has no limit and no spaces.
TEST(HexBytesTest, ShowsAtMostTheLimitAndMarksTheRest) {
    const uint8_t data[] = {0x00, 0x7f, 0x80, 0xff, 0x30};
    EXPECT_EQ(HexBytes(data, 5, 16), "00 7f 80 ff 30");
    EXPECT_EQ(HexBytes(data, 5, 3), "00 7f 80 ...");
    EXPECT_EQ(HexBytes(data, 0, 16), "");
    EXPECT_EQ(HexString(data, 5), "007f80ff30");
    EXPECT_EQ(HexString(data, 0), "");
}

}  // namespace
}  // namespace nvx::tool
