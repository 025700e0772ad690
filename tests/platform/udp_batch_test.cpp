// Batches of datagrams and the holders of UDP ports, on real loopback sockets.
#include <gtest/gtest.h>

#include <vector>

#include "frame/platform.h"
#include "support/net.h"

namespace nvx {
namespace {

// Sends one batch from a single socket to three receivers, reads it back in batches, and looks up
// who holds some UDP ports. Receivers are made non-blocking before the read loop, which counts on
// ReceiveBatch returning 0 when nothing waits. Slots point at buffers and addresses the test owns,
// so these must outlive the call that uses them.
void MakeNonBlocking(NVX_SOCKET s) {
    uint32_t on = 1;
    ASSERT_EQ(os::IoctlSocket(s, os::Consts().cmd_fionbio, &on), 0);
}

// Three receivers get 40 datagrams each, posted datagram by datagram in one call
// per chunk; each reads them back in batches, in order, and an over-long one in the
// middle of a batch is dropped without ending it.
TEST(UdpBatch, SendsInOrderAndReceivesInBatchesDroppingWhatDoesNotFit) {
    test::Socket sender = test::BoundSocket(test::kDatagram);
    test::Socket rx[3] = {test::BoundSocket(test::kDatagram), test::BoundSocket(test::kDatagram),
                          test::BoundSocket(test::kDatagram)};
    SockAddr16 to[3];
    for (int r = 0; r < 3; ++r) {
        to[r] = test::LoopbackAddr(test::PortOf(rx[r].get()));
        MakeNonBlocking(rx[r].get());
    }
    constexpr int kCount = 40;
    std::vector<std::vector<uint8_t>> payloads;
    // The fill byte is the index, so the first byte received names the datagram: number 12 is five
    // bytes of 12.
    for (int i = 0; i < kCount; ++i) {
        // Datagram 7 is longer than the receive slots.
        payloads.push_back(std::vector<uint8_t>(i == 7 ? 300 : 5, static_cast<uint8_t>(i)));
    }
    std::vector<os::DatagramSlot> out;
    // Gives 40 x 3 = 120 slots: datagram 0 for each receiver, then datagram 1, and so on. The
    // payloads are complete by now, so the pointers taken here stay valid.
    for (int i = 0; i < kCount; ++i) {
        for (SockAddr16& a : to) {
            out.push_back(
                os::DatagramSlot{payloads[i].data(), static_cast<int>(payloads[i].size()), a.sa()});
        }
    }
    ASSERT_EQ(os::SendBatch(sender.get(), out.data(), static_cast<int>(out.size())),
              static_cast<int>(out.size()));
    for (test::Socket& r : rx) {
        ASSERT_TRUE(test::WaitReadable(r.get(), 2000));
        std::vector<int> seen;
        // With 16 slots a call, 39 datagrams need at least three rounds. The limit of 20 ends the
        // loop if one is lost, and the comparison with want then reports it.
        for (int round = 0; round < 20 && seen.size() < kCount - 1; ++round) {
            uint8_t bufs[16][64];
            SockAddr16 from[16];
            os::DatagramSlot in[16];
            // Slots are rebuilt each round because len goes in as the room, 64, and comes back as
            // the size received, 5.
            for (int i = 0; i < 16; ++i) in[i] = os::DatagramSlot{bufs[i], 64, from[i].sa()};
            const int n = os::ReceiveBatch(r.get(), in, 16);
            ASSERT_GE(n, 0);
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(in[i].len, 5);
                EXPECT_EQ(from[i].port_net(),
                          test::LoopbackAddr(test::PortOf(sender.get())).port_net());
                seen.push_back(bufs[i][0]);
            }
            // An empty round may only mean that datagrams are still on their way, so this waits
            // instead of using up the rounds.
            if (n == 0) test::WaitReadable(r.get(), 200);
        }
        std::vector<int> want;
        for (int i = 0; i < kCount; ++i) {
            if (i != 7) want.push_back(i);
        }
        // Comparing whole lists catches loss, duplicates and wrong order as well as a datagram 7
        // that was not dropped.
        EXPECT_EQ(seen, want);
        // Empty now: 0, and the would-block code.
        uint8_t buf[8];
        os::DatagramSlot one{buf, 8, nullptr};
        EXPECT_EQ(os::ReceiveBatch(r.get(), &one, 1), 0);
        EXPECT_EQ(os::LastError(), os::Consts().err_would_block);
    }
}

TEST(UdpPortHolders, NamesOneHolderForThisProcessesPortsAndNoneForAFreePort) {
    if (!os::NamesUdpPortHolders()) {
        GTEST_SKIP() << "this host's table of UDP sockets and their owners cannot be relied on";
    }
    test::Socket a = test::BoundSocket(test::kDatagram);
    test::Socket b = test::BoundSocket(test::kDatagram);
    const uint16_t free_port = test::FreePort(test::kDatagram);
    ASSERT_NE(free_port, 0);
    os::UdpPortHolder q[3];
    q[0].port_net = test::LoopbackAddr(test::PortOf(a.get())).port_net();
    q[1].port_net = test::LoopbackAddr(test::PortOf(b.get())).port_net();
    q[2].port_net = test::LoopbackAddr(free_port).port_net();
    ASSERT_TRUE(os::FindUdpPortHolders(q, 3)) << "the host's table could not be read";
    EXPECT_TRUE(q[0].held && q[1].held);
    EXPECT_FALSE(q[2].held);
    EXPECT_TRUE(q[0].named && q[1].named);
    EXPECT_FALSE(q[0].contested || q[1].contested);
    // Both sockets belong to this process, so both ports must lead to the same holder.
    EXPECT_EQ(q[0].holder, q[1].holder);
}

}  // namespace
}  // namespace nvx
