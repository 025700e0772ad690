// Whether one process holds two sockets: this process's own, a child's, and a
// process that the asker may not look into.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

#include "frame/platform.h"
#include "support/net.h"
#include "support/posix_process.h"

namespace nvx {
namespace {

using os::Answer;

// The socket on a loopback port and its user, as the host names them.
struct Named {
    uint64_t socket = 0;
    uint64_t user = 0;
};

Named On(NVX_SOCKET s) {
    os::UdpPortHolder q;
    q.port_net = test::LoopbackAddr(test::PortOf(s)).port_net();
    Named n;
    if (os::FindUdpPortHolders(&q, 1) && q.held) n = Named{q.socket, q.holder};
    return n;
}

// Closes every descriptor a forked child took over but standard input, output and
// error and the two at kKeptUp and kKeptDown: the child is then another program,
// holding none of the test's sockets.
constexpr int kKeptUp = 100, kKeptDown = 101;
void CloseInherited() {
    close_range(3, kKeptUp - 1, 0);
    close_range(kKeptDown + 1, ~0u, 0);
}

// A child with two sockets of its own, alive until the test closes its end of the
// pipe; their names reach the test through another.
class Child {
  public:
    Child() {
        int up[2], down[2];
        if (pipe(up) != 0 || pipe(down) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(up[0]);
            close(down[1]);
            if (dup2(up[1], kKeptUp) != kKeptUp || dup2(down[0], kKeptDown) != kKeptDown) _exit(1);
            CloseInherited();
            const int keep_up = kKeptUp, keep_down = kKeptDown;
            test::Socket a = test::BoundSocket(test::kDatagram);
            test::Socket b = test::BoundSocket(test::kDatagram);
            const Named names[2] = {On(a.get()), On(b.get())};
            if (write(keep_up, names, sizeof names) != sizeof names) _exit(1);
            char c;
            (void)!read(keep_down, &c, 1);  // returns when the test closes its end
            _exit(0);
        }
        close(up[1]);
        close(down[0]);
        down_ = down[1];
        ok_ = read(up[0], sockets_, sizeof sockets_) == sizeof sockets_;
        close(up[0]);
    }
    ~Child() {
        if (down_ >= 0) close(down_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    bool ok() const { return ok_ && sockets_[0].socket != 0 && sockets_[1].socket != 0; }
    const Named& socket(int i) const { return sockets_[i]; }

  private:
    pid_t pid_ = -1;
    int down_ = -1;
    bool ok_ = false;
    Named sockets_[2];
};

TEST(OneProcessHolds, TellsOneProcessFromAnother) {
    test::Socket a = test::BoundSocket(test::kDatagram);
    test::Socket b = test::BoundSocket(test::kDatagram);
    const Named mine[2] = {On(a.get()), On(b.get())};
    ASSERT_TRUE(mine[0].socket != 0 && mine[1].socket != 0) << "the host named no socket";
    Child child;
    ASSERT_TRUE(child.ok()) << "the child's sockets were not named";
    os::PortQuestions* kept = nullptr;
    ASSERT_TRUE(os::OpenPortQuestions(&kept));
    // Asked twice each, the second time through the process kept from the first.
    for (os::PortQuestions* q : {static_cast<os::PortQuestions*>(nullptr), kept, kept}) {
        SCOPED_TRACE(q ? "kept channel" : "no channel");
        EXPECT_EQ(os::OneProcessHolds(mine[0].socket, mine[1].socket, mine[0].user, q),
                  Answer::kYes);
        EXPECT_EQ(os::OneProcessHolds(child.socket(0).socket, child.socket(1).socket,
                                      child.socket(0).user, q),
                  Answer::kYes);
        EXPECT_EQ(os::OneProcessHolds(mine[0].socket, child.socket(0).socket, mine[0].user, q),
                  Answer::kNo);
        EXPECT_EQ(
            os::OneProcessHolds(child.socket(1).socket, mine[1].socket, child.socket(1).user, q),
            Answer::kNo);
    }
    os::ClosePortQuestions(kept);
}

// Another user's process is out of an unprivileged asker's reach: it cannot tell,
// and says so rather than no.
TEST(OneProcessHolds, CannotTellOfAProcessOutOfReach) {
    if (!test::IsRoot()) GTEST_SKIP() << "needs root: a root process and a second user";
    test::Socket a = test::BoundSocket(test::kDatagram);
    test::Socket b = test::BoundSocket(test::kDatagram);
    const Named mine[2] = {On(a.get()), On(b.get())};
    ASSERT_TRUE(mine[0].socket != 0 && mine[1].socket != 0) << "the host named no socket";
    const int rc = test::RunInChildProcess(
        [&] {
            CloseInherited();
            if (setgid(65534) != 0 || setuid(65534) != 0) return 3;
            os::PortQuestions* kept = nullptr;
            if (!os::OpenPortQuestions(&kept)) return 4;
            // Asked again through the channel, which keeps that it could not tell.
            int wrong = 0;
            for (os::PortQuestions* q : {static_cast<os::PortQuestions*>(nullptr), kept, kept}) {
                const Answer seen =
                    os::OneProcessHolds(mine[0].socket, mine[1].socket, mine[0].user, q);
                if (seen != Answer::kUnknown) ++wrong;
            }
            os::ClosePortQuestions(kept);
            return wrong == 0 ? 0 : 1;
        },
        10000);
    EXPECT_EQ(rc, 0) << "as another user: 1 for an answer it could not know, 3 for no user "
                        "switch, 4 for no channel";
}

}  // namespace
}  // namespace nvx
