// Select behaviour that depends on POSIX descriptors and signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <climits>

#include "frame/platform.h"
#include "support/net.h"
#include "support/posix_fds.h"
#include "support/posix_signals.h"
#include "support/timing.h"

namespace nvx {
namespace {

using test::SetOf;

TEST(PosixSelectTest, WorksForDescriptorNumbersAbove1023) {
    ASSERT_TRUE(test::RaiseDescriptorLimit(4096)) << "cannot raise the descriptor limit";
    test::UdpPair pair;
    ASSERT_TRUE(test::MakeUdpPair(&pair));
    test::Socket high(test::MoveToDescriptorAtLeast(pair.b.Release(), 3000));
    test::Socket quiet(
        test::MoveToDescriptorAtLeast(test::BoundSocket(test::kDatagram).Release(), 2000));
    ASSERT_TRUE(high.valid());
    ASSERT_GE(high.get(), 3000u);
    ASSERT_EQ(os::SendTo(pair.a.get(), "x", 1, 0, pair.b_addr.sa(), 16), 1);

    NVX_fd_set rd = SetOf({quiet.get(), high.get()});
    NVX_fd_set wr = SetOf({high.get()});
    EXPECT_EQ(os::SelectMs(&rd, &wr, nullptr, 2000), 2);
    ASSERT_EQ(rd.fd_count, 1u);
    EXPECT_EQ(rd.fd_array[0], high.get());
    EXPECT_EQ(wr.fd_count, 1u);
}

TEST(PosixSelectTest, SignalsDuringTheWaitDoNotCutItShort) {
    test::UdpPair pair;
    ASSERT_TRUE(test::MakeUdpPair(&pair));
    test::InterruptingSignal handler(SIGALRM);
    const int before = test::InterruptingSignal::Count();
    NVX_fd_set rd = SetOf({pair.a.get()});
    struct timeval tv {
        0, 500000
    };
    test::Stopwatch watch;
    int rc;
    {
        test::ScopedAlarm alarm(100, 100, 4);  // at 100, 200, 300 and 400 ms
        rc = os::Select(0, &rd, nullptr, nullptr, &tv);
    }
    const long long elapsed = watch.ElapsedMs();
    EXPECT_EQ(rc, 0);
    EXPECT_GE(elapsed, 490) << "the wait resumed with the time that remained";
    EXPECT_LT(elapsed, 800) << "and not with the whole time-out again";
    EXPECT_EQ(test::InterruptingSignal::Count() - before, 4) << "signals arrived during the wait";
}

// Time-outs as struct timeval: computed in 64 bits, microseconds rounded up,
// negative fields refused.
class TimevalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(test::MakeUdpPair(&pair_));
        ASSERT_TRUE(test::DeliverDatagram(pair_.a.get(), pair_.b_addr, pair_.b.get()));
    }
    NVX_SOCKET idle() const { return pair_.a.get(); }
    NVX_SOCKET ready() const { return pair_.b.get(); }
    test::UdpPair pair_;
};

TEST_F(TimevalTest, NegativeFieldsAreRefused) {
    const struct timeval cases[] = {{-1, 0}, {0, -1}, {-3, -3}, {5, -1}};
    for (const auto& tv : cases) {
        NVX_fd_set rd = SetOf({ready()});
        os::SetLastError(0);
        EXPECT_EQ(os::Select(0, &rd, nullptr, nullptr, &tv), -1) << tv.tv_sec << "," << tv.tv_usec;
        EXPECT_EQ(os::LastError(), EINVAL);
    }
}

TEST_F(TimevalTest, LongTimeOutsWaitForWhatComes) {
    const struct timeval cases[] = {
        {INT_MAX, 0},               // beyond 2^31 ms
        {4294968, 0},               // just beyond 2^32 ms
        {LONG_MAX / 1000, 999999},  // the most milliseconds 64 bits hold
        {LONG_MAX, 0},              // beyond them
        {0, LONG_MAX},              // microseconds far above a second
        {LONG_MAX, LONG_MAX},
    };
    for (const auto& tv : cases) {
        NVX_fd_set rd = SetOf({idle()});
        test::Stopwatch watch;
        auto sender = test::SendDatagramLater(pair_.a_addr, 100);
        EXPECT_EQ(os::Select(0, &rd, nullptr, nullptr, &tv), 1) << tv.tv_sec << "," << tv.tv_usec;
        EXPECT_GE(watch.ElapsedMs(), 90) << tv.tv_sec << "," << tv.tv_usec;
        char c;
        EXPECT_EQ(os::Recv(idle(), &c, 1, 0), 1);
        EXPECT_TRUE(sender->FinishedWithin(std::chrono::seconds(5)));
    }
}

TEST_F(TimevalTest, MicrosecondsRoundUpAndTheSetsComeBackEmpty) {
    NVX_fd_set rd = SetOf({idle()});
    NVX_fd_set ex = SetOf({idle(), ready()});
    const struct timeval tv { 0, 1500 };  // 1.5 ms waits 2 ms, never 1
    test::Stopwatch watch;
    EXPECT_EQ(os::Select(0, &rd, nullptr, &ex, &tv), 0);
    EXPECT_GE(watch.ElapsedUs(), 1900);
    EXPECT_EQ(rd.fd_count, 0u);
    EXPECT_EQ(ex.fd_count, 0u);
}

// With SO_OOBINLINE urgent data is ordinary data: readable, never exceptional, so
// that transfers that first check for exceptions are not blocked by it.
TEST(PosixSelectTest, InlineUrgentDataIsReadableAndNeverExceptional) {
    test::TcpPair pair;
    ASSERT_TRUE(test::MakeTcpPair(&pair));
    const int on = 1;
    ASSERT_EQ(os::SetSockOpt(pair.server.get(), SOL_SOCKET, SO_OOBINLINE, &on, sizeof on), 0);
    ASSERT_EQ(os::Send(pair.client.get(), "ab", 2, 0), 2);
    ASSERT_EQ(os::Send(pair.client.get(), "U", 1, MSG_OOB), 1);
    ASSERT_TRUE(test::WaitReadable(pair.server.get(), 2000));

    NVX_fd_set rd = SetOf({pair.server.get()});
    NVX_fd_set ex = SetOf({pair.server.get()});
    EXPECT_EQ(os::SelectMs(&rd, nullptr, &ex, 0), 1);
    EXPECT_EQ(rd.fd_count, 1u);
    EXPECT_EQ(ex.fd_count, 0u);

    // A wait on the exception set alone runs its full time and reports nothing.
    ex = SetOf({pair.server.get()});
    test::Stopwatch watch;
    EXPECT_EQ(os::SelectMs(nullptr, nullptr, &ex, 200), 0);
    EXPECT_GE(watch.ElapsedMs(), 190);

    uint32_t at_mark = 7;
    ASSERT_EQ(os::IoctlSocket(pair.server.get(), os::Consts().cmd_siocatmark, &at_mark), 0);
    EXPECT_EQ(at_mark, 0u) << "urgent data waits inline";
    char buf[3];
    int got = 0;
    for (int i = 0; i < 10 && got < 3; ++i) {
        const int n = os::Recv(pair.server.get(), buf + got, 3 - got, 0);
        ASSERT_GT(n, 0);
        got += n;
    }
    EXPECT_EQ(std::string(buf, 3), "abU");
    ASSERT_EQ(os::IoctlSocket(pair.server.get(), os::Consts().cmd_siocatmark, &at_mark), 0);
    EXPECT_EQ(at_mark, 1u);
}

}  // namespace
}  // namespace nvx
