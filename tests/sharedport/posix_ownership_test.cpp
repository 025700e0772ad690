// Ownership cases that need POSIX: a descriptor pulled from under the relay thread,
// and a privileged port bound by a process that has given up root.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ownership_fixture.h"
#include "sharedport/messages.h"
#include "support/posix_process.h"

namespace nvx::sptest {
namespace {

// The descriptor of this process's socket bound to addr:port, or -1. Found through
// the system rather than the binding, whose fields belong to its relay thread.
int FindSocket(uint32_t addr, uint16_t port) {
    for (int fd = 0; fd < 1024; ++fd) {
        sockaddr_in sin{};
        socklen_t len = sizeof sin;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len) == 0 &&
            sin.sin_family == AF_INET && ntohl(sin.sin_addr.s_addr) == addr &&
            ntohs(sin.sin_port) == port) {
            return fd;
        }
    }
    return -1;
}

TEST_F(Ownership, OwnerWhoseWaitFailsHandsThePortOn) {
    Binder a(port_);
    Binder b(port_);
    ASSERT_TRUE(a.owner());
    ASSERT_TRUE(Sync(a, port_));
    // Pull the control socket from under the owner's relay thread and wake it: its
    // next wait fails on the closed descriptor. Nothing may open a descriptor until
    // the thread has given up (it would take the closed number), so the sockets the
    // test needs are opened first.
    RawUdp poker;
    RawUdp device;
    const int control_fd = FindSocket(kLo, control());
    ASSERT_GE(control_fd, 0);
    ASSERT_EQ(close(control_fd), 0);
    ASSERT_TRUE(poker.SendTo({kLo, NVX_ntohs(a.handle()->notice_port)}, {kWakeUpType}));

    for (long long end = NowMs() + 3000; !b.owner() && NowMs() < end;) usleep(5000);
    ASSERT_TRUE(b.owner()) << "the failed owner must give the port up and notify";
    EXPECT_FALSE(a.owner());
    ASSERT_TRUE(device.SendTo({kLo, port_}, {'z'}));
    Datagram got;
    ASSERT_TRUE(b.RecvData(2000, &got));
    EXPECT_EQ(got.data, Bytes{'z'});
    EXPECT_TRUE(a.Silent(300)) << "a binding whose thread ended is served no more";
    long long start = NowMs();
    EXPECT_EQ(a.Unbind(), 0);
    EXPECT_LT(NowMs() - start, 500) << "its thread has already ended";
}

// 0 when binding the privileged port is refused at once; else a code saying why not.
int BindPrivileged(uint16_t port) {
    NVX_SOCKET s = NVX_socket(AF_INET, SOCK_DGRAM, 0);
    SharedPortBinding* h = nullptr;
    long long start = NowMs();
    int rc = NVX_BindToSharedPort(s, port, nullptr, &h);
    if (rc == 0) return 1;                 // became a binder that can never receive
    if (h) return 2;                       // failure with a handle
    if (NowMs() - start >= 400) return 3;  // waited like a client first
    return 0;
}

TEST_F(Ownership, PrivilegedPortIsRefusedRatherThanJoinedAsClient) {
    // A low port that nobody holds: root can bind it, anybody else is refused.
    const bool root = test::IsRoot();
    uint16_t low = 0;
    for (uint16_t p = 1023; p >= 600 && !low; --p) {
        RawUdp probe(0, p);
        bool usable = root ? probe.ok() : !probe.ok() && probe.bind_errno() == EACCES;
        if (usable && UdpPortFree(0, static_cast<uint16_t>(p + 10000))) low = p;
    }
    if (!root && !low) GTEST_SKIP() << "low ports are not privileged here";
    ASSERT_NE(low, 0);
    if (root) {
        // The bind runs in a child that has given up root.
        auto as_nobody = [low] {
            if (setgid(65534) != 0 || setuid(65534) != 0) return 100;
            return BindPrivileged(low);
        };
        EXPECT_EQ(test::RunInChildProcess(as_nobody, 5000), 0);
    } else {
        EXPECT_EQ(BindPrivileged(low), 0);
    }
}

}  // namespace
}  // namespace nvx::sptest
