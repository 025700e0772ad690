// NVX_send and NVX_recv over a real loopback connection.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/platform.h"
#include "frame/portability.h"
#include "nvx.h"
#include "support/net.h"
#include "support/started_library.h"

namespace {

using nvx::test::TcpPair;
using nvx::test::WaitExceptional;
using nvx::test::WaitReadable;

// Gives each test a fresh connected TCP pair. client() and server() look the handle up in pair_ at
// each call, so neither holds a copy that a later Reset would leave stale.
class TransferTest : public nvx::test::StartedLibraryTest {
  protected:
    void SetUp() override {
        StartedLibraryTest::SetUp();
        ASSERT_TRUE(nvx::test::MakeTcpPair(&pair_));
    }
    // Urgent data from the server, waited for at the client.
    void MakeUrgentDataPending() {
        // A successful send only means that the byte was queued, hence the wait at the client. A
        // failed assertion here leaves just this helper, not the test that called it.
        ASSERT_EQ(NVX_send(server(), "!", 1, nvx::os::Consts().msg_oob), 1);
        ASSERT_TRUE(WaitExceptional(client(), 2000));
    }
    NVX_SOCKET client() const { return pair_.client.get(); }
    NVX_SOCKET server() const { return pair_.server.get(); }
    TcpPair pair_;
};

class SendLengthTest : public TransferTest, public ::testing::WithParamInterface<int> {};

TEST_P(SendLengthTest, NothingToSendFailsAndSendsNothing) {
    // The buffer is valid, so the length alone causes the refusal.
    EXPECT_EQ(NVX_send(client(), "abc", GetParam(), 0), -1);
    EXPECT_FALSE(WaitReadable(server(), 100));
}

// -65536 has sixteen zero low bits, so a length cut to 16 bits would look like 0.
INSTANTIATE_TEST_SUITE_P(Lengths, SendLengthTest, ::testing::Values(0, -1, -65536));

TEST_F(TransferTest, SendDeliversEverythingInOrder) {
    std::vector<char> data(1 << 20);
    // i * 7 alone repeats every 256 bytes; i / 251 shifts the pattern, so a lost or swapped block
    // shows. Byte 0 is 0, while byte 256 is 1792 + 1 = 1793, which is 1 in a char.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    std::vector<char> got;
    // The megabyte may not fit the socket buffers, so someone has to read while the send is still
    // running.
    std::thread reader([&] {
        char buf[65536];
        while (got.size() < data.size() && WaitReadable(server(), 5000)) {
            int n = NVX_recv(server(), buf, sizeof buf, 0);
            if (n <= 0) break;
            got.insert(got.end(), buf, buf + n);
        }
    });
    EXPECT_EQ(NVX_send(client(), data.data(), static_cast<int>(data.size()), 0),
              static_cast<int>(data.size()));
    // got belongs to the reader until this join; comparing earlier would be a race.
    reader.join();
    EXPECT_TRUE(got == data);
}

TEST_F(TransferTest, UrgentDataPendingBlocksSendBeforeAnyByte) {
    MakeUrgentDataPending();
    EXPECT_EQ(NVX_send(client(), "data", 4, 0), -1);
    EXPECT_FALSE(WaitReadable(server(), 100));
}

TEST_F(TransferTest, UrgentDataPendingBlocksRecv) {
    // Ordinary data goes first, so that the refused receive below cannot be put down to an empty
    // connection.
    ASSERT_EQ(NVX_send(server(), "normal", 6, 0), 6);
    MakeUrgentDataPending();
    char buf[16];
    EXPECT_EQ(NVX_recv(client(), buf, sizeof buf, 0), -1);
    // Nothing was consumed: the plain receive still finds the data.
    EXPECT_GT(nvx::os::Recv(client(), buf, sizeof buf, 0), 0);
}

TEST_F(TransferTest, RecvReturnsWhatArrived) {
    ASSERT_EQ(NVX_send(server(), "hello", 5, 0), 5);
    ASSERT_TRUE(WaitReadable(client(), 2000));
    char buf[16] = {};
    // The receive returns 5 at once and does not wait to fill the 16 bytes.
    EXPECT_EQ(NVX_recv(client(), buf, sizeof buf, 0), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
}

TEST_F(TransferTest, RecvAfterOrderlyCloseReturnsZero) {
    pair_.server.Reset();
    // An orderly end makes a socket readable too, so this wait covers the close.
    ASSERT_TRUE(WaitReadable(client(), 2000));
    char buf[16];
    EXPECT_EQ(NVX_recv(client(), buf, sizeof buf, 0), 0);
}

TEST_F(TransferTest, SendToAClosedPeerFailsWithoutKillingTheProcess) {
    // Without protection the second send to a reset connection raises SIGPIPE, whose
    // default action ends this process.
    pair_.server.Reset();
    int result = 0;
    // The first send after the close can still succeed, because the reset comes back only in
    // answer to it. Up to 50 tries, 10 ms apart, give it time to arrive.
    for (int i = 0; i < 50 && result >= 0; ++i) {
        result = NVX_send(client(), "ping", 4, 0);
        nvx::SleepMs(10);
    }
    EXPECT_EQ(result, -1);
    // The plain send beneath NVX_send, which skips the exception check, too.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(nvx::os::Send(client(), "ping", 4, 0), -1);
}

}  // namespace
