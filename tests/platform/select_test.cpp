// Select over the library's sets, with Winsock's results, on real loopback sockets.
#include <gtest/gtest.h>

#include <climits>

#include "frame/platform.h"
#include "support/host.h"
#include "support/net.h"
#include "support/timing.h"

namespace nvx {
namespace {

using test::SetOf;

// A UDP pair where b has one datagram waiting and a has none.
class SelectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(test::MakeUdpPair(&pair_));
        ASSERT_TRUE(test::DeliverDatagram(a(), pair_.b_addr, b()));
    }
    NVX_SOCKET a() const { return pair_.a.get(); }
    NVX_SOCKET b() const { return pair_.b.get(); }

    test::UdpPair pair_;
};

void ExpectSet(const NVX_fd_set& set, std::initializer_list<NVX_SOCKET> want) {
    ASSERT_EQ(set.fd_count, want.size());
    size_t i = 0;
    for (NVX_SOCKET s : want) EXPECT_EQ(set.fd_array[i++], s) << "entry " << i - 1;
}

TEST_F(SelectTest, RewritesEachSetToItsReadySocketsInOrderAndCountsPerSet) {
    test::Socket idle = test::BoundSocket(test::kDatagram);
    NVX_fd_set rd = SetOf({a(), b(), idle.get()});
    NVX_fd_set wr = SetOf({idle.get(), a(), b()});
    NVX_fd_set ex = SetOf({a(), b()});
    EXPECT_EQ(os::SelectMs(&rd, &wr, &ex, 0), 4);
    ExpectSet(rd, {b()});
    ExpectSet(wr, {idle.get(), a(), b()});
    ExpectSet(ex, {});
}

TEST_F(SelectTest, ReadsEverySetBeforeRewritingAny) {
    // One set passed as read and write set: b's writability must still be seen
    // after the read result (b only) would have been written over it.
    NVX_fd_set both = SetOf({a(), b()});
    EXPECT_EQ(os::SelectMs(&both, &both, nullptr, 0), 3);
    EXPECT_EQ(both.fd_count, 2u);  // the write set's result, written last
}

TEST_F(SelectTest, IgnoresTheCountArgument) {
    NVX_fd_set rd = SetOf({b()});
    EXPECT_EQ(os::Select(-5, &rd, nullptr, nullptr, nullptr), 1);
}

TEST_F(SelectTest, FailsWhenEverySetIsEmpty) {
    NVX_fd_set empty1 = SetOf({}), empty2 = SetOf({}), empty3 = SetOf({});
    const struct {
        NVX_fd_set *rd, *wr, *ex;
    } cases[] = {
        {nullptr, nullptr, nullptr},
        {&empty1, nullptr, nullptr},
        {&empty1, &empty2, &empty3},
    };
    for (const auto& c : cases) {
        os::SetLastError(0);
        test::Stopwatch watch;
        EXPECT_EQ(os::SelectMs(c.rd, c.wr, c.ex, 1000), -1);
        EXPECT_EQ(os::LastError(), os::Consts().err_invalid);
        EXPECT_LT(watch.ElapsedMs(), 500) << "refused, not waited";
    }
}

TEST_F(SelectTest, RefusesASetCountAboveTheSetSize) {
    NVX_fd_set rd = SetOf({b()});
    rd.fd_count = NVX_FD_SETSIZE + 1;
    EXPECT_EQ(os::SelectMs(&rd, nullptr, nullptr, 0), -1);
    EXPECT_EQ(os::LastError(), os::Consts().err_invalid);
}

TEST_F(SelectTest, FailsForAHandleThatIsNotOpenInsteadOfCountingItReady) {
    NVX_SOCKET closed = os::Socket(test::kInet, test::kDatagram, 0);
    ASSERT_NE(closed, NVX_INVALID_SOCKET);
    ASSERT_EQ(os::CloseSocket(closed), 0);
    const NVX_SOCKET never = static_cast<NVX_SOCKET>(INT_MAX) + 7;
    for (NVX_SOCKET bad : {closed, never, NVX_INVALID_SOCKET}) {
        NVX_fd_set rd = SetOf({b(), bad});
        os::SetLastError(0);
        EXPECT_EQ(os::SelectMs(&rd, nullptr, nullptr, 0), -1) << bad;
        EXPECT_EQ(os::LastError(), os::Consts().err_bad_socket);
    }
}

TEST_F(SelectTest, RefusesNegativeTimeOuts) {
    // -1 waits without limit; anything below is a caller's mistake.
    for (int64_t ms : {int64_t{-2}, int64_t{-1000}, INT64_MIN}) {
        NVX_fd_set rd = SetOf({b()});
        os::SetLastError(0);
        EXPECT_EQ(os::SelectMs(&rd, nullptr, nullptr, ms), -1) << ms;
        EXPECT_EQ(os::LastError(), os::Consts().err_invalid);
    }
}

// Long time-outs are neither refused nor cut into short ones: each wait lasts until
// a datagram arrives a little later.
TEST_F(SelectTest, LongTimeOutsWaitForWhatComes) {
    for (int64_t ms :
         {int64_t{-1}, int64_t{1} << 31, int64_t{1} << 32, (int64_t{1} << 32) + 5, INT64_MAX}) {
        NVX_fd_set rd = SetOf({a()});
        test::Stopwatch watch;
        auto sender = test::SendDatagramLater(pair_.a_addr, 100);
        EXPECT_EQ(os::SelectMs(&rd, nullptr, nullptr, ms), 1) << ms;
        EXPECT_GE(watch.ElapsedMs(), 90) << ms;
        char c;
        EXPECT_EQ(os::Recv(a(), &c, 1, 0), 1);
        EXPECT_TRUE(sender->FinishedWithin(std::chrono::seconds(5)));
    }
}

// A non-blocking connect to a port nobody listens on fails; Winsock shows that in
// the exception set and never as writability. One that succeeds is only writable.
TEST(SelectConnectTest, FailedConnectIsExceptionalAndNotWritable) {
    test::Socket listener = test::TcpListener();
    const uint16_t open_port = test::PortOf(listener.get());
    const uint16_t closed_port = test::FreePort(test::kStream);
    const struct {
        uint16_t port;
        uint32_t writable, exceptional;
    } cases[] = {{open_port, 1, 0}, {closed_port, 0, 1}};
    for (const auto& c : cases) {
        test::Socket s(os::Socket(test::kInet, test::kStream, 0));
        uint32_t on = 1;
        ASSERT_EQ(os::IoctlSocket(s.get(), os::Consts().cmd_fionbio, &on), 0);
        const SockAddr16 to = test::LoopbackAddr(c.port);
        const int rc = os::Connect(s.get(), to.sa(), 16);
        // A connect under way: Linux says "in progress", Winsock "would block".
        if (rc != 0) {
            const int error = os::LastError();
            ASSERT_TRUE(error == os::Consts().err_in_progress ||
                        error == os::Consts().err_would_block)
                << error;
        }
        NVX_fd_set wr = SetOf({s.get()});
        NVX_fd_set ex = SetOf({s.get()});
        EXPECT_EQ(os::SelectMs(nullptr, &wr, &ex, 2000), 1) << c.port;
        EXPECT_EQ(wr.fd_count, c.writable) << c.port;
        EXPECT_EQ(ex.fd_count, c.exceptional) << c.port;
    }
}

TEST(SelectConnectTest, FailedConnectStaysExceptionalAfterItsErrorWasRead) {
    test::Socket s(os::Socket(test::kInet, test::kStream, 0));
    uint32_t on = 1;
    ASSERT_EQ(os::IoctlSocket(s.get(), os::Consts().cmd_fionbio, &on), 0);
    const SockAddr16 to = test::LoopbackAddr(test::FreePort(test::kStream));
    os::Connect(s.get(), to.sa(), 16);
    NVX_fd_set ex = SetOf({s.get()});
    ASSERT_EQ(os::SelectMs(nullptr, nullptr, &ex, 2000), 1);
    int error = 0;
    int len = sizeof error;
    ASSERT_EQ(os::GetSockOpt(s.get(), os::Consts().sol_socket, os::Consts().so_error, &error, &len),
              0);
    EXPECT_NE(error, 0);
    NVX_fd_set rd = SetOf({s.get()});
    NVX_fd_set wr = SetOf({s.get()});
    ex = SetOf({s.get()});
    EXPECT_EQ(os::SelectMs(&rd, &wr, &ex, 0), 1);
    EXPECT_EQ(ex.fd_count, 1u);
}

// Winsock's SIOCATMARK: true while no urgent data waits.
TEST(UrgentDataTest, AtMarkAnswersWhetherNoUrgentDataWaits) {
    test::TcpPair pair;
    ASSERT_TRUE(test::MakeTcpPair(&pair));
    const auto& k = os::Consts();
    uint32_t at_mark = 7;
    ASSERT_EQ(os::IoctlSocket(pair.server.get(), k.cmd_siocatmark, &at_mark), 0);
    EXPECT_EQ(at_mark, 1u) << "nothing sent yet";

    ASSERT_EQ(os::Send(pair.client.get(), "ab", 2, 0), 2);
    ASSERT_EQ(os::Send(pair.client.get(), "U", 1, k.msg_oob), 1);
    NVX_fd_set ex = SetOf({pair.server.get()});
    ASSERT_EQ(os::SelectMs(nullptr, nullptr, &ex, 2000), 1) << "urgent data is exceptional";
    ASSERT_EQ(os::IoctlSocket(pair.server.get(), k.cmd_siocatmark, &at_mark), 0);
    // Wine answers "no urgent data" whenever urgent data is not kept inline.
    if (!test::RunningUnderWine()) {
        EXPECT_EQ(at_mark, 0u) << "urgent data waits";
    }

    char c = 0;
    ASSERT_EQ(os::Recv(pair.server.get(), &c, 1, k.msg_oob), 1);
    EXPECT_EQ(c, 'U');
    ASSERT_EQ(os::IoctlSocket(pair.server.get(), k.cmd_siocatmark, &at_mark), 0);
    EXPECT_EQ(at_mark, 1u) << "urgent data read";
    ex = SetOf({pair.server.get()});
    EXPECT_EQ(os::SelectMs(nullptr, nullptr, &ex, 0), 0);
}

}  // namespace
}  // namespace nvx
