// The formatting engine: one table of formats, their arguments, the result and the
// text that reaches the connection; then the heap buffer and a failed stream.
#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "frame/alloc.h"
#include "frame/platform.h"
#include "printed.h"
#include "stream_fixture.h"

// The table feeds the engine formats that the compiler's own checker rightly flags.
#pragma GCC diagnostic ignored "-Wformat"
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wformat-overflow"
#endif
#pragma GCC diagnostic ignored "-Wformat-extra-args"
#pragma GCC diagnostic ignored "-Wformat-zero-length"
#pragma GCC diagnostic ignored "-Wformat-security"

namespace nvx::test {
namespace {

// Marks the end of a row on the connection, which has no message borders. No row's own text
// contains this byte.
constexpr char kEndOfRow = '\x7f';

std::string Spaces(size_t n) {
    return std::string(n, ' ');
}

// One call to the engine and what is expected of it. The call is stored as a function so that the
// table can be built first and each row run later against the fixture's stream.
struct Row {
    std::string what;
    std::function<int32_t(SocketStream*)> call;
    int32_t result;    // -1: refused
    std::string text;  // what reaches the stream, also before a refusal
};

// WRITES: accepted, the result is the length of the text. REFUSED: -1, with the
// text written before the refusal.
#define WRITES(text, ...)                                                                 \
    Row {                                                                                 \
#__VA_ARGS__,                                                                     \
            [&](SocketStream *                                                            \
                s) { return NVXS_fprintf(s, __VA_ARGS__); },                              \
                                                          static_cast < int32_t>          \
                                                              (std::string(text).size()), \
                                                          text                            \
    }
// The arguments' source text becomes the row's label. The lambda captures by reference, so the
// variables a row names have to live until the row has run.
#define REFUSED(text, ...)                                                                     \
    Row {                                                                                      \
#__VA_ARGS__, [&](SocketStream * s) { return NVXS_fprintf(s, __VA_ARGS__); }, -1, text \
    }

// Sends through the near end's write stream and collects at the peer, so the tests compare what
// crossed the connection and not what lies in a buffer.
class StreamFormatTest : public StreamTest {
  protected:
    void SetUp() override {
        StreamTest::SetUp();
        // These tests write only, so the read side is kept small.
        Open(64, 4096);
        collector_ = std::make_unique<Collector>(&peer_);
    }
    void TearDown() override {
        // The context is released while the collector still exists, and the collector before the
        // base teardown. That teardown calls NVXS_Finish on the same variable once more.
        NVXS_Finish(&context_);
        collector_.reset();
        StreamTest::TearDown();
    }

    // Runs a row and returns what reached the connection.
    std::string RunRow(const Row& row, int32_t* result) {
        *result = row.call(write_);
        // The marker takes the same stream as the row, so it arrives behind the row's text. That
        // it is accepted after a refused row also shows that the refusal left the stream usable.
        EXPECT_EQ(NVXS_fputc(kEndOfRow, write_), kEndOfRow);
        EXPECT_EQ(NVXS_fflush(write_), 0);
        std::string text;
        // EXPECT and not ASSERT, because a function that returns a value cannot use the fatal
        // form.
        EXPECT_TRUE(collector_->TakeUntil(kEndOfRow, &text, 20000));
        return text;
    }

    std::unique_ptr<Collector> collector_;
};

TEST_F(StreamFormatTest, EveryRowOfTheTable) {
    const std::string long_text(150, 'L');
    const std::string long_literal(10000, 'x');  // spans several stream buffers
    const char* const null_text = nullptr;
    const bool l_is_double = nvx::os::LongDoubleArgIsDouble();
    // -1 is no possible count. A %n that stores nothing would therefore print something other than
    // the 3, 0, 4464 and 4 the rows expect.
    int count = -1;
    short short_count = -1;
    long long_count = -1;
    // Serves only as an address for the %p rows; Printed and the engine get the same one.
    int dummy = 0;
    const void* const pointer = &dummy;

    // Some rows sit on either side of a limit. Five flag characters pass and a sixth is refused,
    // repeats included. A width or precision passes up to 999999 and is refused at 1000000, also
    // when a star takes it from the arguments. A negative star width means left-aligned, so -6
    // gives "42    ", while INT_MIN is refused as a width. A negative star precision counts as
    // none, so INT_MIN passes there. A refused row still expects the text in front of the bad
    // conversion: "a%sb" with a null string leaves "a".
    const std::vector<Row> rows = {
        // Literal text and the percent sign.
        WRITES("", ""),
        WRITES("plain text", "plain text"),
        WRITES(long_literal, long_literal.c_str()),
        WRITES("%", "%%"),
        WRITES("100% sure", "100%% sure"),
        WRITES("%d", "%%d"),
        REFUSED("", "%5%"),
        REFUSED("", "%-%"),
        REFUSED("", "%h%"),
        REFUSED("text", "text%"),
        REFUSED("x", "x%l"),
        REFUSED("x", "x%h"),
        REFUSED("x", "x%L"),
        REFUSED("", "%5"),
        REFUSED("", "%-.3"),
        REFUSED("", static_cast<const char*>(nullptr)),
        // Strings.
        WRITES("", "%s", ""),
        WRITES(long_text, "%s", long_text.c_str()),
        WRITES("[" + long_text + "]", "[%s]", long_text.c_str()),
        WRITES("abc", "%.3s", "abcdef"),
        WRITES("ab    |", "%-6s|", "ab"),
        WRITES("        xy", "%10.2s", "xyz"),
        WRITES("", "%.*s", -1, "abc"),
        WRITES("ab", "%.*s", 2, "abc"),
        WRITES("abc", "%.*s", 999999, "abc"),
        WRITES(Spaces(150) + long_text, "%300s", long_text.c_str()),
        REFUSED("a", "a%sb", null_text),
        REFUSED("a", "a%5sb", null_text),
        REFUSED("", "%hs", "x"),
        REFUSED("", "%ls", "x"),
        // Integers, flags and widths.
        WRITES("-5", "%d", -5),
        WRITES("-7", "%i", -7),
        WRITES("   42", "%5d", 42),
        WRITES("42   ", "%-5d", 42),
        WRITES("  007", "%5.3d", 7),
        WRITES("", "%.d", 0),
        WRITES("x1y", "x%dy", 1),
        WRITES("ff FF 17 0xff 017", "%x %X %o %#x %#o", 255, 255, 15, 255, 15),
        WRITES("0000beef", "%08x", 0xbeefu),
        WRITES(std::to_string(INT_MIN), "%d", INT_MIN),
        WRITES(std::to_string(UINT_MAX), "%u", UINT_MAX),
        WRITES(Spaces(199) + "7", "%200d", 7),
        WRITES("42   ", "%-----5d", 42),
        REFUSED("", "%------5d", 42),
        WRITES("+42   ", "%+- 0-6d", 42),
        REFUSED("", "%+- 0--6d", 42),
        // Widths and precisions at their limits.
        WRITES(Spaces(999998) + "1", "%999999d", 1),
        REFUSED("", "%1000000d", 1),
        WRITES(std::string(999998, '0') + "1", "%.999999d", 1),
        REFUSED("", "%.1000000d", 1),
        WRITES(Spaces(999998) + "1", "%*d", 999999, 1),
        WRITES("1" + Spaces(999998), "%*d", -999999, 1),
        WRITES("42    ", "%*d", -6, 42),
        REFUSED("", "%*d", 1000000, 1),
        REFUSED("", "%*d", -1000000, 1),
        REFUSED("", "%*d", INT_MIN, 1),
        WRITES(std::string(999998, '0') + "1", "%.*d", 999999, 1),
        REFUSED("", "%.*d", 1000000, 1),
        WRITES("7", "%.*d", INT_MIN, 7),
        WRITES("    3.14", "%*.*f", 8, 2, 3.14159),
        // Length modifiers: what is taken and what is refused.
        WRITES("-1", "%hd", -1),
        WRITES("-32768", "%hd", 32768),
        WRITES("1", "%hu", 65537),
        WRITES("2345", "%hx", 0x12345),
        WRITES(std::to_string(LONG_MIN), "%ld", LONG_MIN),
        WRITES(std::to_string(ULONG_MAX), "%lu", ULONG_MAX),
        WRITES(std::to_string(LONG_MAX), "%10ld", LONG_MAX),
        REFUSED("", "%lf", 2.5),
        REFUSED("", "%hf", 2.5),
        REFUSED("", "%.2lf", 2.5),
        REFUSED("", "%le", 2.5),
        REFUSED("", "%Ld", 1),
        REFUSED("", "%Lx", 1u),
        REFUSED("", "%lc", 'a'),
        REFUSED("", "%hp", pointer),
        REFUSED("", "%lld", 1LL),
        REFUSED("", "%hhd", 1),
        REFUSED("", "%jd", 1),
        REFUSED("", "%zu", size_t{1}),
        REFUSED("", "%y"),
        REFUSED("", "%5y"),
        REFUSED("", "%a", 1.0),
        // Characters and pointers.
        WRITES("A", "%c", 'A'),
        WRITES("  A", "%3c", 'A'),
        WRITES("", "%c", 0),
        WRITES("ab", "a%cb", 0),
        WRITES(Printed("%p", pointer), "%p", pointer),
        WRITES(Printed("%20p", pointer), "%20p", pointer),
        // Floating values.
        WRITES("2.500000", "%f", 2.5),
        WRITES(Printed("%f", 1e300), "%f", 1e300),
        WRITES(Printed("%f", -DBL_MAX), "%f", -DBL_MAX),
        WRITES(Printed("%.999999f", 1e300), "%.999999f", 1e300),
        WRITES(Printed("%.0f", 2.5), "%.f", 2.5),
        WRITES(Printed("%f", 1e-300), "%f", 1e-300),
        WRITES(Printed("%#.0f", 3.0), "%#.0f", 3.0),
        WRITES("1.000000e-300", "%e", 1e-300),
        WRITES("1E+100", "%G", 1e100),
        WRITES("0.0001", "%g", 0.0001),
        WRITES(Printed("%.999999g", 1e-5), "%.999999g", 1e-5),
        WRITES(Printed("%+E", -DBL_MAX), "%+E", -DBL_MAX),
        WRITES(Printed("%f", INFINITY), "%f", INFINITY),
        WRITES(Printed("%.999999f", -NAN), "%.999999f", -NAN),
        WRITES(Printed("%e", INFINITY), "%e", INFINITY),
        // The count of characters written so far.
        Row{"abc%nde",
            [&](SocketStream* s) {
                // The result is kept before the second call prints the stored count into the same
                // row. "abcde" gives the result 5, and the text becomes "abcde[3]", as three
                // characters precede the %n.
                int32_t r = NVXS_fprintf(s, "abc%nde", &count);
                NVXS_fprintf(s, "[%d]", count);
                return r;
            },
            5, "abcde[3]"},
        Row{"%n at the start",
            [&](SocketStream* s) {
                // Nothing has been written when %n is reached, so it stores 0.
                int32_t r = NVXS_fprintf(s, "%nz", &count);
                NVXS_fprintf(s, "[%d]", count);
                return r;
            },
            1, "z[0]"},
        Row{"%70000d%hn narrows to 16 bits",
            [&](SocketStream* s) {
                // The count of 70000 does not fit a short: 70000 - 65536 = 4464 is stored, while
                // the result stays 70000.
                int32_t r = NVXS_fprintf(s, "%70000d%hn", 1, &short_count);
                NVXS_fprintf(s, "[%d]", short_count);
                return r;
            },
            70000, Spaces(69999) + "1[4464]"},
        Row{"%ln",
            [&](SocketStream* s) {
                // The l makes the engine store a long, so the target has to be one.
                int32_t r = NVXS_fprintf(s, "%s%ln", "four", &long_count);
                NVXS_fprintf(s, "[%ld]", long_count);
                return r;
            },
            4, "four[4]"},
        REFUSED("", "%5n", &count),
        REFUSED("", "%.0n", &count),
        REFUSED("", "%Ln", &count),
        REFUSED("ab", "ab%n", static_cast<int*>(nullptr)),
        // L takes the platform's long double, whatever width its callers give it.
        Row{"%Lf and %Le",
            [&](SocketStream* s) {
                // The argument's type has to match what the engine takes from the list; a wrong
                // width would misread this value and those after it. The two numbers and the space
                // make 8 + 1 + 12 = 21 characters.
                return l_is_double ? NVXS_fprintf(s, "%Lf %Le", 2.5, 2.5)
                                   : NVXS_fprintf(s, "%Lf %Le", 2.5L, 2.5L);
            },
            21, "2.500000 2.500000e+00"},
        Row{"%Lf of the largest long double",
            [&](SocketStream* s) {
                // The number of digits depends on the platform's long double, so the platform's
                // own text supplies both the expected result and the expected text.
                return l_is_double ? NVXS_fprintf(s, "%Lf", DBL_MAX)
                                   : NVXS_fprintf(s, "%Lf", LDBL_MAX);
            },
            static_cast<int32_t>(
                (l_is_double ? Printed("%f", DBL_MAX) : Printed("%Lf", LDBL_MAX)).size()),
            l_is_double ? Printed("%f", DBL_MAX) : Printed("%Lf", LDBL_MAX)},
    };

    // The rows share one stream, so each also starts from the state its predecessor left behind.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        int32_t result = 0;
        std::string text = RunRow(row, &result);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(text.size(), row.text.size());
        // Compared inside EXPECT_TRUE and cut to 80 characters, since some texts have about a
        // million characters and EXPECT_EQ would print both in full.
        EXPECT_TRUE(text == row.text) << "text differs: got \"" << text.substr(0, 80) << "\"";
    }
}

// Numbers that the engine formats itself must come out as the platform's printf
// makes them: every integer conversion with each flag, width, precision and
// modifier, and fixed notation across its roundings, its limits and the values it
// leaves to the platform's formatter.
class NumberTextTest : public StreamFormatTest {
  protected:
    // Sends each format with the value and compares each piece, and its count, with
    // the platform's; every difference is reported.
    template <typename Value>
    void ExpectAsPrinted(const std::vector<std::string>& formats,
                         const std::vector<Value>& values) {
        // The pieces are sent back to back, so these counts are the only means of cutting the
        // received text apart again.
        std::vector<int32_t> counts;
        for (const std::string& format : formats) {
            // The value's type has to suit the conversion: int or unsigned for plain and h forms,
            // long for l forms, double for f.
            for (Value v : values) counts.push_back(NVXS_fprintf(write_, format.c_str(), v));
        }
        // One marker for the whole batch, not one for each piece.
        ASSERT_EQ(NVXS_fputc(kEndOfRow, write_), kEndOfRow);
        ASSERT_EQ(NVXS_fflush(write_), 0);
        std::string text;
        ASSERT_TRUE(collector_->TakeUntil(kEndOfRow, &text, 20000));
        size_t at = 0, i = 0;
        for (const std::string& format : formats) {
            for (Value v : values) {
                const std::string want = Printed(format.c_str(), v);
                const int32_t count = counts[i++];
                // Fatal, because a refusal's -1 cannot be used as a length and the position of the
                // later pieces would be lost.
                ASSERT_GE(count, 0) << format << " of " << v;
                EXPECT_EQ(text.substr(at, static_cast<size_t>(count)), want)
                    << format << " of " << v;
                // Moves on by the engine's own count and not by the length of the wanted text. A
                // piece of the wrong length is then reported once, and the pieces behind it still
                // line up.
                at += static_cast<size_t>(count);
            }
        }
        // The counts must add up to all the text that arrived, so nothing was sent uncounted.
        EXPECT_EQ(at, text.size());
    }

    // Every combination of flags, width and precision before the conversion.
    static std::vector<std::string> Formats(const std::string& conversion,
                                            const std::vector<std::string>& precisions) {
        // Fourteen chosen sets, among them pairs in which one flag overrides the other, such as -
        // over 0 and + over a space. The last set has five characters, the most the engine
        // accepts.
        const char* const flags[] = {"",   "-",  "0",  "+",  " ",  "#",  "-0",
                                     "+0", " 0", "#0", "-+", "-#", "+ ", "-+ #0"};
        // With no width, 1, 5 and 25, padding is absent, pointless for some values and certain for
        // others.
        const char* const widths[] = {"", "1", "5", "25"};
        std::vector<std::string> formats;
        for (const char* f : flags) {
            for (const char* w : widths) {
                for (const std::string& p : precisions) {
                    // The brackets make padding visible at both ends. Flags "-0", width "5",
                    // precision ".4" and conversion d give "[%-05.4d]", which prints 7 as "[0007
                    // ]".
                    formats.push_back(std::string("[%") + f + w + p + conversion + "]");
                }
            }
        }
        return formats;
    }
};

TEST_F(NumberTextTest, IntegersAsThePlatformPrintsThem) {
    // A lone dot means a precision of 0, with which the value 0 prints no digits. 30 exceeds both
    // the widest width and the digits of any value here.
    const std::vector<std::string> precisions = {"", ".", ".0", ".1", ".4", ".30"};
    // Values beyond 16 bits show the narrowing by h: 32768 becomes -32768, -32769 becomes 32767
    // and 65537 becomes 1.
    const std::vector<int> ints = {0,   1,     -1,     7,     42,      -42,
                                   255, 32768, -32769, 65537, INT_MAX, INT_MIN};
    // The values with the top bit set must come out as large numbers, not negative ones.
    const std::vector<unsigned> uints = {0u, 1u, 8u, 255u, 0x12345u, 0x80000000u, UINT_MAX};
    const std::vector<long> longs = {0L, -1L, 99L, LONG_MIN, LONG_MAX};
    const std::vector<unsigned long> ulongs = {0UL, 1UL, 0xdeadUL, ULONG_MAX};
    for (const char* c : {"d", "i"}) {
        SCOPED_TRACE(c);
        ExpectAsPrinted(Formats(c, precisions), ints);
        ExpectAsPrinted(Formats(std::string("h") + c, precisions), ints);
        ExpectAsPrinted(Formats(std::string("l") + c, precisions), longs);
    }
    for (const char* c : {"o", "u", "x", "X"}) {
        SCOPED_TRACE(c);
        ExpectAsPrinted(Formats(c, precisions), uints);
        ExpectAsPrinted(Formats(std::string("h") + c, precisions), uints);
        ExpectAsPrinted(Formats(std::string("l") + c, precisions), ulongs);
    }
}

TEST_F(NumberTextTest, FixedNotationAsThePlatformPrintsIt) {
    // An absent precision means 6 decimals, whereas a lone dot means none.
    const std::vector<std::string> precisions = {"", ".", ".0", ".1", ".3", ".6", ".17", ".18"};
    // 0.5, 1.5 and 2.5 are exact halves and round to the even digit: 0, 2 and 2.
    // 0.049999999999999996 lies just below a half at one decimal and must give 0.0. 9.9999999999
    // carries into a new digit at six decimals, 10.000000. -0.0 and -0.0004 keep their sign even
    // when only zeros are printed. From 0x1p53 on a double has no fraction, and 5e-324 is the
    // smallest one above zero.
    const std::vector<double> values = {0.0,          -0.0,
                                        0.5,          1.5,
                                        2.5,          -2.5,
                                        0.125,        0.375,
                                        0.0005,       0.0015,
                                        -0.0004,      1e-5,
                                        0.1,          0.2,
                                        0.3,          2.675,
                                        1.005,        123.456,
                                        -123.456,     999.9995,
                                        9.9999999999, 0.049999999999999996,
                                        0x1p52 + 0.5, 0x1p53 - 1,
                                        0x1p53,       0x1p53 + 2,
                                        1e17,         1e-20,
                                        0x1p-67,      5e-324,
                                        1e300,        -DBL_MAX,
                                        INFINITY,     -INFINITY,
                                        NAN};
    ExpectAsPrinted(Formats("f", precisions), values);
}

// The platform's formatter rounds by the current rounding mode; so must the engine.
TEST_F(NumberTextTest, FixedNotationFollowsTheRoundingMode) {
    // At three decimals 0.0004 gives 0.001 upward and 0.000 downward, and -0.0004 the reverse. The
    // double nearest 2.675 lies slightly below it, so it gives 2.674 toward zero and 2.675 upward.
    const std::vector<double> values = {0.0004, -0.0004, 1.0625, 2.675, -2.675, 0.1, 1e-10};
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(std::fesetround(mode), 0);
        // Both the engine's calls and the platform's run inside this helper, so both see the same
        // mode.
        ExpectAsPrinted(Formats("f", {".0", ".3"}), values);
        // Reached even after a fatal failure in the helper, which returns only from there, so the
        // mode does not leak into other tests.
        std::fesetround(FE_TONEAREST);
    }
}

TEST_F(StreamFormatTest, TheLargestDoublePrintsAllItsDigits) {
    int32_t result = 0;
    // The row's own expected text is not looked at here; only what RunRow returns is checked.
    std::string text = RunRow(WRITES("", "%f", 1e300), &result);
    // 1e300 has 301 digits before the point; the point and six decimals add 7, which makes the 308
    // below.
    ASSERT_EQ(text.size(), 301u + 7u);
    EXPECT_EQ(result, 308);
    EXPECT_EQ(text.find_first_not_of("0123456789"), 301u);
    // Only the first 16 digits are compared: the double nearest 1e300 is not an exact power of
    // ten, so other digits than zeros follow.
    EXPECT_EQ(text.substr(0, 16), "1000000000000000");
    EXPECT_EQ(text.substr(301), ".000000");
}

TEST_F(StreamFormatTest, OneHeapBufferIsReusedWhileBigEnough) {
    // Longer than the 4096 of the write stream, so it cannot pass through in one piece.
    const std::string big(5000, 'a');
    struct Case {
        std::function<int32_t(SocketStream*)> call;
        // The exact number of allocations the call may make, not an upper limit.
        long allocations;
    };
    // A field of 90 needs no heap buffer, one of 200 does. In the third case the buffer for 200
    // also serves 150 and 101, so one allocation is enough. In the fourth, 150 comes first and its
    // buffer is too small for 200, hence two. The 1e300 likewise leaves room for the shorter
    // 1e200.
    const Case cases[] = {
        {[](SocketStream* s) { return NVXS_fprintf(s, "%s %d %08x %.3f\n", "id", 7, 9u, 0.5); }, 0},
        {[](SocketStream* s) { return NVXS_fprintf(s, "%90d", 1); }, 0},
        {[](SocketStream* s) { return NVXS_fprintf(s, "%200d%150d%101d", 1, 2, 3); }, 1},
        {[](SocketStream* s) { return NVXS_fprintf(s, "%150d%200d", 1, 2); }, 2},
        {[](SocketStream* s) { return NVXS_fprintf(s, "%f|%f", 1e300, 1e200); }, 1},
        // A plain s is written from the caller's text, however long, without a copy.
        {[&](SocketStream* s) { return NVXS_fprintf(s, "%s", big.c_str()); }, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Each case expects a count of its own, so the count has to start afresh here.
        nvx::testing::FailAllocation(0);
        EXPECT_GT(cases[i].call(write_), 0) << "case " << i;
        EXPECT_EQ(nvx::testing::AllocationCount(), cases[i].allocations) << "case " << i;
        // Empties the stream between cases, after the count was read.
        EXPECT_EQ(NVXS_fflush(write_), 0);
    }
}

TEST_F(StreamFormatTest, NoMemoryForTheHeapBufferRefusesTheCall) {
    // Makes the first allocation from here on fail, which is the one for the field of 200.
    nvx::testing::FailAllocation(1);
    int32_t result = 0;
    // "ab" has been written by the time the buffer is needed, so it stays; "cd" behind the failing
    // field is not reached.
    std::string text = RunRow(REFUSED("ab", "ab%200dcd", 1), &result);
    nvx::testing::FailAllocation(0);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(NVXS_feof(write_), 0) << "a refusal does not fail the stream";
}

TEST_F(StreamFormatTest, AFailedStreamRefusesAtTheFirstPieceOfText) {
    // The collector works on the peer, so it goes before the peer is reset.
    collector_.reset();
    // One buffered character gives the flush below something to send, and so a way to meet the
    // reset.
    ASSERT_EQ(NVXS_fputs("x", write_), 1);
    peer_.Reset();
    // Without this wait the flush could still succeed, as a send is accepted until the reset has
    // arrived.
    ASSERT_TRUE(peer_.NearSawReset());
    ASSERT_EQ(NVXS_fflush(write_), -1);
    // The failure stays with the stream, so each later call that has text to write is refused.
    EXPECT_EQ(NVXS_fprintf(write_, "abc"), -1);
    EXPECT_EQ(NVXS_fprintf(write_, "%d", 5), -1);
    EXPECT_EQ(NVXS_fprintf(write_, "%s", "abc"), -1);
    EXPECT_EQ(NVXS_fprintf(write_, "%c", 0), 0) << "no text, nothing to refuse";
    EXPECT_EQ(NVXS_fprintf(write_, ""), 0);
}

}  // namespace
}  // namespace nvx::test
