// Input meant to break the streams: huge conversions, very long lines, a connection
// reset in mid-line, urgent data. Each is refused or handled in bounds.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "frame/platform.h"
#include "printed.h"
#include "stream_fixture.h"
#include "support/host.h"

// Where the caller's long double is a double, a double is what an L conversion gets.
#pragma GCC diagnostic ignored "-Wformat"
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wformat-overflow"
#endif

namespace nvx::test {
namespace {

using StreamHostileTest = StreamTest;

// The letters repeat every 26 bytes, and 26 divides none of the power-of-two or 1000-byte block
// sizes used here, so a lost, doubled or swapped block shifts the letters and the comparison
// fails. No line feed occurs in it.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

TEST_F(StreamHostileTest, TheWidestConversionsComeOutWholeAndTheNextSizeIsRefused) {
    Open(64, 4096);
    // The test thread writes about a million bytes per conversion and cannot read the far end
    // meanwhile, so without the collector a send could block for good on a full connection.
    Collector collector(&peer_);
    const bool l_is_double = nvx::os::LongDoubleArgIsDouble();
    struct Case {
        int32_t result;
        std::string text;
    };
    // The conversion has already run when the body starts, since it is the argument. The 0x7f byte
    // and the flush mark where its output ends, so a refused conversion shows as an empty text and
    // not as a time-out.
    auto run = [&](int32_t r) {
        EXPECT_EQ(NVXS_fputc('\x7f', write_), 0x7f);
        EXPECT_EQ(NVXS_fflush(write_), 0);
        std::string text;
        EXPECT_TRUE(collector.TakeUntil('\x7f', &text, 20000));
        return Case{r, text};
    };
    // The precision alone outgrows the width: a sign, 309 integer digits, the point and 999999
    // decimals make 1000310 characters.
    std::string want = Printed("%999999.999999f", -DBL_MAX);
    Case got = run(NVXS_fprintf(write_, "%999999.999999f", -DBL_MAX));
    EXPECT_EQ(got.result, static_cast<int32_t>(want.size()));
    EXPECT_TRUE(got.text == want);

    // One digit, the point, 999999 decimals and "e-308" make 1000006 characters, so the
    // left-justified width adds no padding.
    want = Printed("%-999999.999999e", DBL_MIN);
    got = run(NVXS_fprintf(write_, "%-999999.999999e", DBL_MIN));
    EXPECT_EQ(got.result, static_cast<int32_t>(want.size()));
    EXPECT_TRUE(got.text == want);

    want = l_is_double ? Printed("%.999999f", DBL_MAX) : Printed("%.999999Lf", LDBL_MAX);
    got = run(l_is_double ? NVXS_fprintf(write_, "%.999999Lf", DBL_MAX)
                          : NVXS_fprintf(write_, "%.999999Lf", LDBL_MAX));
    EXPECT_EQ(got.result, static_cast<int32_t>(want.size()));
    EXPECT_TRUE(got.text == want);

    // Widths and precisions with seven digits are refused, and so are twenty-digit ones, which no
    // 64-bit integer can hold. Each gives -1 and sends nothing ahead of the sentinel.
    for (const char* format :
         {"%9999999d", "%.9999999d", "%99999999999999999999d", "%.99999999999999999999f"}) {
        SCOPED_TRACE(format);
        got = run(NVXS_fprintf(write_, format, 1));
        EXPECT_EQ(got.result, -1);
        EXPECT_EQ(got.text, "");
    }
    // A refused format leaves the stream usable: the sentinel of each round still went out through
    // it.
    EXPECT_EQ(NVXS_feof(write_), 0);
}

TEST_F(StreamHostileTest, APrecisionBoundsTheReadOfAnUnterminatedText) {
    Open(64, 4096);
    // Exactly five bytes and no terminator: reading a sixth is an overrun.
    auto text = std::make_unique<char[]>(5);
    std::memcpy(text.get(), "abcde", 5);
    // The precision cuts the text to five bytes before the width pads it, which gives 5 + 1 + 10 +
    // 1 + 5 = 22 characters.
    EXPECT_EQ(NVXS_fprintf(write_, "%.5s|%10.5s|%.*s", text.get(), text.get(), 5, text.get()), 22);
    ASSERT_EQ(NVXS_fflush(write_), 0);
    EXPECT_EQ(peer_.Receive(22), "abcde|     abcde|abcde");
}

TEST_F(StreamHostileTest, AOneMebibyteLineComesBackInPiecesOfTheSizeGiven) {
    Open(4096, 64);
    const std::string line = Pattern(1u << 20) + "\n";
    // The sender needs its own thread because the connection may not hold a whole mebibyte until
    // the test reads it.
    std::thread sender([&] {
        peer_.Send(line);
        peer_.Send("tail\n");
        peer_.Close();
    });
    // Each call yields at most 4096 characters plus the terminator. The line of 1048577 bytes thus
    // takes 256 full pieces and one last piece holding only the line feed, 257 in all.
    const int32_t size = 4097;
    std::string joined;
    int pieces = 0;
    // The limit of 1000 ends the loop if the line feed never turns up.
    for (; pieces < 1000 && (joined.empty() || joined.back() != '\n'); ++pieces) {
        auto dest = std::make_unique<char[]>(size);  // exact: an overrun shows
        ASSERT_EQ(NVXS_fgets(dest.get(), size, read_), dest.get());
        size_t n = std::strlen(dest.get());
        ASSERT_LE(n, static_cast<size_t>(size - 1));
        joined.append(dest.get(), n);
    }
    sender.join();
    EXPECT_EQ(pieces, 257);
    EXPECT_TRUE(joined == line);
    char tail[16];
    EXPECT_STREQ(NVXS_fgets(tail, sizeof tail, read_), "tail\n");
    EXPECT_EQ(NVXS_fgets(tail, sizeof tail, read_), nullptr);
    EXPECT_EQ(NVXS_GetError(read_), 9999);
}

TEST_F(StreamHostileTest, AOneMebibyteBlockIsReadThroughASmallBuffer) {
    Open(1000, 64);
    const std::string block = Pattern(1u << 20);
    std::thread sender([&] {
        peer_.Send(block);
        peer_.Close();
    });
    std::string got(block.size(), '\0');
    EXPECT_EQ(NVXS_fread(got.data(), 1024, 1024, read_), 1024u);
    sender.join();
    EXPECT_TRUE(got == block);
    // The request is met exactly by the 1048576 bytes sent, so the read never has to look beyond
    // them and the peer's close goes unnoticed.
    EXPECT_EQ(NVXS_feof(read_), 0);
}

TEST_F(StreamHostileTest, AResetInMidLineEndsTheLineAndLatchesTheReset) {
    Open();
    ASSERT_TRUE(peer_.Send("partial line"));
    ASSERT_TRUE(peer_.NearReadable());
    char head[3];
    // This read comes before the reset so that the rest of the text already sits in the stream's
    // buffer. It survives the reset there, and the near end has nothing unread, which NearSawReset
    // needs.
    ASSERT_STREQ(NVXS_fgets(head, sizeof head, read_), "pa");
    peer_.Reset();
    ASSERT_TRUE(peer_.NearSawReset());
    char rest[100];
    EXPECT_STREQ(NVXS_fgets(rest, sizeof rest, read_), "rtial line");
    EXPECT_EQ(NVXS_fgets(rest, sizeof rest, read_), nullptr);
    if (RunningUnderWine()) GTEST_SKIP() << "Wine reports a peer's reset as an orderly close";
    EXPECT_EQ(NVXS_GetError(read_), NVX_ECONNRESET);
    EXPECT_EQ(NVXS_fclose(read_), -1);
}

TEST_F(StreamHostileTest, UrgentDataPendingFailsBothDirectionsWithoutTransfer) {
    Open();
    ASSERT_TRUE(peer_.Send("abc"));
    ASSERT_TRUE(peer_.SendUrgent('!'));
    ASSERT_TRUE(peer_.NearHasException());
    EXPECT_EQ(NVXS_getc(read_), -1);
    EXPECT_EQ(NVXS_GetError(read_), 9999) << "the refusal carries no socket code";
    // The text only goes into the buffer, so the refusal shows at the flush, the first step that
    // needs the socket.
    EXPECT_EQ(NVXS_fputs("hello", write_), 5);
    EXPECT_EQ(NVXS_fflush(write_), -1);
    EXPECT_EQ(NVXS_GetError(write_), 9999);
    EXPECT_EQ(NVXS_IsWritable(write_), 0);
    EXPECT_TRUE(peer_.Quiet(50)) << "nothing was sent";
}

}  // namespace
}  // namespace nvx::test
