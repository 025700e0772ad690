// Socket behaviour that needs POSIX means to observe: descriptor flags, signals,
// linger records.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "frame/platform.h"
#include "support/net.h"
#include "support/posix_fds.h"
#include "support/posix_signals.h"
#include "support/timing.h"

namespace nvx {
namespace {

// Every socket the library opens or accepts is close-on-exec, so that commands it
// runs never inherit one.
TEST(PosixSocketTest, SocketsAreCloseOnExec) {
    test::TcpPair pair;
    ASSERT_TRUE(test::MakeTcpPair(&pair));
    test::Socket udp(os::Socket(AF_INET, SOCK_DGRAM, 0));
    for (NVX_SOCKET s : {pair.client.get(), pair.server.get(), udp.get()}) {
        EXPECT_TRUE(test::IsCloseOnExec(s)) << s;
    }
}

// Closing releases the descriptor, and failing calls open none.
TEST(PosixSocketTest, CallsLeaveNoDescriptorsOpen) {
    const int before = test::CountOpenDescriptors();
    ASSERT_GT(before, 0);
    for (int i = 0; i < 20; ++i) {
        test::TcpPair tcp;
        ASSERT_TRUE(test::MakeTcpPair(&tcp));
        test::UdpPair udp;
        ASSERT_TRUE(test::MakeUdpPair(&udp));
        test::Socket listener = test::TcpListener();
        uint32_t on = 1;
        ASSERT_EQ(os::IoctlSocket(listener.get(), FIONBIO, &on), 0);
        SockAddr16 peer;
        int short_len = 4;
        EXPECT_EQ(os::Accept(listener.get(), peer.sa(), &short_len), NVX_INVALID_SOCKET);
        EXPECT_EQ(os::Accept(listener.get(), nullptr, nullptr), NVX_INVALID_SOCKET);
        EXPECT_EQ(os::Socket(NVX_AF_IPX, SOCK_DGRAM, 0), NVX_INVALID_SOCKET);
        EXPECT_NE(os::GetHostByName("localhost"), nullptr);
    }
    EXPECT_EQ(test::CountOpenDescriptors(), before);
}

TEST(PosixSocketTest, AcceptedSocketTakesTheListenersBlockingMode) {
    for (uint32_t non_blocking : {0u, 1u}) {
        test::Socket listener = test::TcpListener();
        ASSERT_EQ(os::IoctlSocket(listener.get(), FIONBIO, &non_blocking), 0);
        test::Socket client(os::Socket(AF_INET, SOCK_STREAM, 0));
        const SockAddr16 to = test::LoopbackAddr(test::PortOf(listener.get()));
        ASSERT_EQ(os::Connect(client.get(), to.sa(), 16), 0);
        ASSERT_TRUE(test::WaitReadable(listener.get(), 2000));
        test::Socket accepted(os::Accept(listener.get(), nullptr, nullptr));
        ASSERT_TRUE(accepted.valid());
        EXPECT_EQ(test::IsNonBlocking(accepted.get()), non_blocking != 0);
        EXPECT_TRUE(test::IsCloseOnExec(accepted.get()));
    }
}

TEST(PosixSocketTest, SendToAClosedPeerRaisesNoSigpipe) {
    struct sigaction fatal {
    }, old{};
    fatal.sa_handler = SIG_DFL;  // the default action would end this process
    sigaction(SIGPIPE, &fatal, &old);
    test::TcpPair pair;
    ASSERT_TRUE(test::MakeTcpPair(&pair));
    pair.server.Reset();
    char block[4096] = {};
    int rc = 0;
    for (int i = 0; i < 50 && rc >= 0; ++i) {
        rc = os::Send(pair.client.get(), block, sizeof block, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    sigaction(SIGPIPE, &old, nullptr);
    EXPECT_EQ(rc, -1);
    EXPECT_TRUE(os::LastError() == EPIPE || os::LastError() == ECONNRESET) << os::LastError();
}

// Linux reports a reset once and afterwards an orderly close; Windows keeps
// reporting the reset, and so does the contract.
class ResetTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(test::MakeTcpPair(&pair_)); }
    // The peer closes abortively: a reset instead of an orderly close.
    void PeerResets() {
        const struct linger abort_close { 1, 0 };
        ASSERT_EQ(os::SetSockOpt(pair_.client.get(), SOL_SOCKET, SO_LINGER, &abort_close,
                                 sizeof abort_close),
                  0);
        pair_.client.Reset();
        ASSERT_TRUE(test::WaitReadable(pair_.server.get(), 2000));
    }
    NVX_SOCKET server() const { return pair_.server.get(); }
    test::TcpPair pair_;
};

TEST_F(ResetTest, EveryLaterCallReportsTheReset) {
    PeerResets();
    char c;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(os::Recv(server(), &c, 1, 0), -1) << "receive " << i;
        EXPECT_EQ(os::LastError(), ECONNRESET) << "receive " << i;
    }
    EXPECT_EQ(os::Send(server(), "x", 1, 0), -1);
    EXPECT_EQ(os::LastError(), ECONNRESET);
    EXPECT_EQ(os::Recv(server(), &c, 1, 0), -1);
    EXPECT_EQ(os::LastError(), ECONNRESET);
}

TEST_F(ResetTest, ResetReadAsThePendingErrorIsNotForgotten) {
    PeerResets();
    int error = 0;
    int len = sizeof error;
    ASSERT_EQ(os::GetSockOpt(server(), SOL_SOCKET, SO_ERROR, &error, &len), 0);
    EXPECT_EQ(error, ECONNRESET);
    char c;
    EXPECT_EQ(os::Recv(server(), &c, 1, 0), -1);
    EXPECT_EQ(os::LastError(), ECONNRESET);
}

TEST_F(ResetTest, OrderlyCloseKeepsReadingAsEndOfStream) {
    pair_.client.Reset();
    ASSERT_TRUE(test::WaitReadable(server(), 2000));
    char c;
    EXPECT_EQ(os::Recv(server(), &c, 1, 0), 0);
    EXPECT_EQ(os::Recv(server(), &c, 1, 0), 0);
}

// Calls interrupted by a signal are resumed, not failed with EINTR.
class InterruptedCallTest : public ::testing::Test {
  protected:
    test::InterruptingSignal handler_{SIGUSR1};
};

TEST_F(InterruptedCallTest, ReceiveResumes) {
    test::TcpPair pair;
    ASSERT_TRUE(test::MakeTcpPair(&pair));
    const int before = test::InterruptingSignal::Count();
    test::TimedThread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        os::Send(pair.client.get(), "z", 1, 0);
    });
    char c = 0;
    int rc;
    {
        test::DelayedSignal signal(SIGUSR1, 100);
        rc = os::Recv(pair.server.get(), &c, 1, 0);
    }
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(c, 'z');
    EXPECT_EQ(test::InterruptingSignal::Count() - before, 1);
    EXPECT_TRUE(sender.FinishedWithin(std::chrono::seconds(5)));
}

TEST_F(InterruptedCallTest, AcceptResumes) {
    test::Socket listener = test::TcpListener();
    const SockAddr16 to = test::LoopbackAddr(test::PortOf(listener.get()));
    test::TimedThread client([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        test::Socket s(os::Socket(AF_INET, SOCK_STREAM, 0));
        os::Connect(s.get(), to.sa(), 16);
    });
    test::DelayedSignal signal(SIGUSR1, 100);
    test::Socket accepted(os::Accept(listener.get(), nullptr, nullptr));
    EXPECT_TRUE(accepted.valid()) << os::LastError();
    EXPECT_TRUE(client.FinishedWithin(std::chrono::seconds(5)));
}

// A listener whose queue is full drops new connection requests, so a connect to it
// blocks until the client's next try after the queue has room; a signal arrives
// meanwhile. Calling connect again would fail ("already in progress").
TEST_F(InterruptedCallTest, ConnectCompletesAfterTheSignal) {
    test::Socket listener = test::BoundSocket(SOCK_STREAM);
    ASSERT_EQ(os::Listen(listener.get(), 0), 0);
    const SockAddr16 to = test::LoopbackAddr(test::PortOf(listener.get()));
    test::Socket queued(os::Socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_EQ(os::Connect(queued.get(), to.sa(), 16), 0);
    test::TimedThread acceptor([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        test::Socket first(os::Accept(listener.get(), nullptr, nullptr));
        test::WaitReadable(listener.get(), 10000);
        test::Socket second(os::Accept(listener.get(), nullptr, nullptr));
    });
    test::Socket blocked(os::Socket(AF_INET, SOCK_STREAM, 0));
    const int before = test::InterruptingSignal::Count();
    int rc;
    {
        test::DelayedSignal signal(SIGUSR1, 100);
        rc = os::Connect(blocked.get(), to.sa(), 16);
    }
    EXPECT_EQ(rc, 0) << os::LastError();
    EXPECT_EQ(test::InterruptingSignal::Count() - before, 1);
    EXPECT_TRUE(acceptor.FinishedWithin(std::chrono::seconds(15)));
}

}  // namespace
}  // namespace nvx
