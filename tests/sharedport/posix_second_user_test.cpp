// A second local user (uid 65534) against binders of root, each test in a network
// namespace of its own: the attacker's messages change nothing they must not, and
// the traps a device sends meanwhile keep reaching every genuine binder, each once,
// in order, with its true sender.
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "binder.h"
#include "frame/platform.h"
#include "helper_process.h"
#include "sharedport/messages.h"
#include "support/posix_netns.h"
#include "support/posix_process.h"
#include "support/posix_trap_daemon.h"
#include "wire_bytes.h"

namespace nvx::sptest {
namespace {

constexpr uint32_t kLo = 0x7F000001u;
constexpr int kChildMs = 60000;
constexpr int kTraps = 40;
constexpr int kFloodTraps = 500;

Bytes Control(uint8_t type, uint16_t notice, uint16_t data) {
    return ControlBytes(type, notice, data);
}

Bytes Trap(int seq) {
    return {'t', static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq)};
}

// What the attacker is given of the root side, all ports in host order.
struct Targets {
    uint16_t shared = 0;
    uint16_t control = 0;
    uint16_t client_notice = 0;
    uint16_t client_data = 0;
    uint16_t root_service = 0;  // a loopback service of root's that no binder owns
};

// Closes every descriptor a forked child took over but standard input, output, error
// and the two kept: the child is another program, holding none of the test's sockets.
void CloseInherited(int keep_a, int keep_b) {
    const auto lo = static_cast<unsigned>(std::min(keep_a, keep_b));
    const auto hi = static_cast<unsigned>(std::max(keep_a, keep_b));
    // A range whose first descriptor is past its last closes nothing.
    if (lo > 3) close_range(3, lo - 1, 0);
    if (hi > lo + 1) close_range(lo + 1, hi - 1, 0);
    close_range(hi + 1, ~0u, 0);
}

// The attacker: a forked process as uid 65534. It runs attack, tells the test it is
// done (its sockets stay open), and on the test's word runs check and exits with
// its result. Every wait is bounded; the destructor kills what is left.
class SecondUser {
  public:
    using Attack = std::function<bool()>;
    // other_user false: the attacker stays root, the binders' own user.
    SecondUser(Attack attack, Attack check, bool other_user = true) {
        int up[2], down[2];
        if (pipe2(up, O_CLOEXEC) != 0 || pipe2(down, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(up[0]);
            close(down[1]);
            CloseInherited(up[1], down[0]);
            if (other_user &&
                (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
                _exit(3);
            }
            const bool attacked = attack();
            char c = attacked ? 'a' : 'x';
            if (write(up[1], &c, 1) != 1) _exit(4);
            pollfd p{down[0], POLLIN, 0};
            if (poll(&p, 1, kChildMs) != 1) _exit(5);
            _exit(attacked && check() ? 0 : 1);
        }
        close(up[1]);
        close(down[0]);
        up_ = up[0];
        down_ = down[1];
    }
    ~SecondUser() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (up_ >= 0) close(up_);
        if (down_ >= 0) close(down_);
    }
    // True when the attack ran and its sockets are open.
    bool WaitAttacked(int timeout_ms) {
        pollfd p{up_, POLLIN, 0};
        char c = 0;
        return pid_ > 0 && poll(&p, 1, timeout_ms) == 1 && read(up_, &c, 1) == 1 && c == 'a';
    }
    // Lets the attacker run its check; true when it passed.
    bool Finish(int timeout_ms) {
        char c = 'g';
        if (write(down_, &c, 1) != 1) return false;
        for (int waited = 0; waited < timeout_ms; waited += 10) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            usleep(10000);
        }
        return false;
    }

  private:
    pid_t pid_ = -1;
    int up_ = -1, down_ = -1;
};

// An IPv6 UDP socket on [::]:port, dual-stack (it also holds the IPv4 port) or IPv6
// only; its descriptor, or -1.
int BindIpv6(uint16_t port, bool v6_only) {
    const int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int only = v6_only ? 1 : 0;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// True when nothing arrives at the descriptor within quiet_ms.
bool FdSilent(int fd, int quiet_ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, quiet_ms) == 0;
}

// Every trap once, in order, from the device.
void ExpectEveryTrap(const Binder& b, const RawUdp& device, int count, const char* who) {
    SCOPED_TRACE(who);
    for (int seq = 0; seq < count; ++seq) {
        Datagram d;
        ASSERT_TRUE(b.RecvData(3000, &d)) << "trap " << seq;
        ASSERT_EQ(d.data, Trap(seq));
        ASSERT_EQ(d.from, device.local());
    }
    EXPECT_TRUE(b.Silent(200)) << "no copy beyond the traps";
}

void SendTraps(const RawUdp& device, uint16_t shared, int count) {
    for (int seq = 0; seq < count; ++seq) {
        ASSERT_TRUE(device.SendTo({kLo, shared}, Trap(seq)));
        // Paced well inside the socket buffers: a loss here would be the host's.
        if (seq % 8 == 7) usleep(2000);
    }
}

// Runs body as root in a namespace of its own, loopback up.
void InOwnNetns(const std::function<void()>& body) {
    if (!test::IsRoot()) GTEST_SKIP() << "needs root: a root binder and a second user";
    const test::ChildResult r = test::RunInNewNetns(
        [&] {
            if (std::system("ip link set lo up") != 0) {
                ADD_FAILURE() << "cannot bring loopback up";
                return;
            }
            body();
        },
        kChildMs);
    if (r.outcome == test::ChildOutcome::kSkipped) GTEST_SKIP() << r.detail;
    EXPECT_EQ(r.outcome, test::ChildOutcome::kPassed) << r.detail;
}

// InOwnNetns with a shared port picked inside the namespace (data and control free).
void OnFreePort(const std::function<void(uint16_t port)>& body) {
    InOwnNetns([&] {
        const uint16_t port = PickSharedPort();
        ASSERT_NE(port, 0);
        body(port);
    });
}

uint16_t ControlOf(uint16_t port) {
    return static_cast<uint16_t>(port + 10000);
}

// kTraps from a new device reach the owner and the client, each once and in order.
void ExpectTrapsAtBoth(const Binder& owner, const Binder& client, uint16_t port) {
    RawUdp device;
    SendTraps(device, port, kTraps);
    ExpectEveryTrap(owner, device, kTraps, "owner");
    ExpectEveryTrap(client, device, kTraps, "client");
}

// A bind to the shared port while its control port is held fails with the
// address-in-use code, makes no binding and keeps nothing.
void ExpectBindRefusedInUse(uint16_t port) {
    NVX_SOCKET s = NVX_socket(2, 2, 0);
    SharedPortBinding* b = nullptr;
    EXPECT_EQ(NVX_BindToSharedPort(s, port, nullptr, &b), -1);
    EXPECT_EQ(NVX_getlasterror(), os::Consts().err_addr_in_use);
    EXPECT_EQ(b, nullptr);
    EXPECT_TRUE(UdpPortFree(0, port)) << "the shared port is not kept";
    NVX_closesocket(s);
}

// The attacks made of control messages: each is sent from the attacker's own socket
// `from` (host order port), the message built from it and the targets.
struct ControlAttack {
    const char* name;
    std::function<std::vector<Bytes>(uint16_t from, uint16_t own_sink, const Targets&)> messages;
};

class SecondUserControl : public SharedPortTest,
                          public ::testing::WithParamInterface<ControlAttack> {};

TEST_P(SecondUserControl, ChangesNothingAndTrapsKeepFlowing) {
    const ControlAttack attack = GetParam();
    OnFreePort([&](uint16_t port) {
        Binder owner(port);
        Binder client(port);
        ASSERT_TRUE(owner.owner());
        ASSERT_EQ(client.rc(), 0);
        RawUdp service;  // root's own loopback service
        ASSERT_TRUE(service.ok());
        Targets t{port, ControlOf(port), NVX_ntohs(client.handle()->notice_port),
                  client.data_port(), service.port()};
        auto sink = std::make_shared<std::unique_ptr<RawUdp>>();
        SecondUser attacker(
            [&] {
                // Both stay open until the check, as a live binder's sockets would.
                static RawUdp from;
                *sink = std::make_unique<RawUdp>();
                bool ok = from.ok() && (*sink)->ok();
                for (const Bytes& m : attack.messages(from.port(), (*sink)->port(), t)) {
                    ok = ok && from.SendTo({kLo, t.control}, m);
                }
                return ok;
            },
            [&] { return (*sink)->Silent(300); });
        ASSERT_TRUE(attacker.WaitAttacked(5000));
        ASSERT_TRUE(Sync(owner, port));
        ExpectTrapsAtBoth(owner, client, port);
        Datagram d;
        EXPECT_FALSE(service.Recv(200, &d)) << "root's service was sent traps";
        EXPECT_TRUE(attacker.Finish(5000)) << "the attacker's socket received traps";
    });
}

INSTANTIATE_TEST_SUITE_P(
    SharedPort, SecondUserControl,
    ::testing::Values(
        // Without the refusal each copy comes back to the shared port, 12 bytes
        // longer, for ever.
        ControlAttack{"RegisterNamingTheSharedPortAsDataPort",
                      [](uint16_t from, uint16_t, const Targets& to) {
                          return std::vector<Bytes>{Control(kRegisterType, from, to.shared)};
                      }},
        ControlAttack{"RegisterOfAnotherUsersService",
                      [](uint16_t from, uint16_t, const Targets& to) {
                          return std::vector<Bytes>{
                              Control(kRegisterType, from, to.root_service),
                              Control(kRegisterType, to.root_service, to.root_service)};
                      }},
        // The attacker's own sink, named from a socket that is not the notice port
        // named: a register counts only from its own notice socket.
        ControlAttack{"RegisterFromAnotherSocketThanItsNoticePort",
                      [](uint16_t, uint16_t sink, const Targets& to) {
                          return std::vector<Bytes>{Control(kRegisterType, sink, sink),
                                                    Control(kRegisterType, to.client_notice, sink)};
                      }},
        ControlAttack{"UnregisterOfAnotherBinder",
                      [](uint16_t from, uint16_t, const Targets& to) {
                          return std::vector<Bytes>{
                              Control(kUnregisterType, to.client_notice, to.client_data),
                              Control(kUnregisterType, from, to.client_data)};
                      }}),
    [](const auto& tp) { return std::string(tp.param.name); });

class SecondUserAgainstRoot : public SharedPortTest {};

// A datagram with a relay header sent straight to a binder's data socket by anyone
// but the shared port's holder is a direct datagram: whole, with its true sender.
TEST_F(SecondUserAgainstRoot, ForgedRelayHeaderIsDeliveredAsItCame) {
    OnFreePort([&](uint16_t port) {
        Binder owner(port);
        Binder client(port);
        ASSERT_EQ(client.rc(), 0);
        const uint16_t target = client.data_port();
        const Bytes forged = {4, 0, 0, 0, 10, 9, 8, 7, 0, 161, 0, 4, 'f', 'a', 'k', 'e'};
        SecondUser attacker(
            [&] {
                static RawUdp sender;
                return sender.ok() && sender.SendTo({kLo, target}, forged);
            },
            [] { return true; });
        ASSERT_TRUE(attacker.WaitAttacked(5000));
        Datagram d;
        ASSERT_TRUE(client.RecvData(3000, &d));
        EXPECT_EQ(d.data, forged);
        EXPECT_EQ(d.from.addr, kLo);
        EXPECT_NE(d.from.addr, 0x0A090807u);
        // The owner's own relays are still believed.
        RawUdp device;
        SendTraps(device, port, 3);
        ExpectEveryTrap(client, device, 3, "client");
        EXPECT_TRUE(attacker.Finish(5000));
    });
}

// How a squatter holds the control port: an IPv4 socket on 127.0.0.1, or an IPv6
// socket on [::] that is dual-stack (it holds the IPv4 port too) or IPv6 only.
enum class Squat { kIpv4, kDualStack, kIpv6Only };

int SquatControl(Squat how, uint16_t control) {
    if (how != Squat::kIpv4) return BindIpv6(control, how == Squat::kIpv6Only);
    static RawUdp held(kLo, control);
    return held.ok() ? held.fd() : -1;
}

class SquattedControl : public SharedPortTest, public ::testing::WithParamInterface<Squat> {};

// Another user holding the control port, through a socket of either family, while the
// shared port is free: the binder fails with the address-in-use code rather than
// registering with the squatter. An IPv6-only socket on the port does not hold the
// IPv4 port, receives nothing sent to 127.0.0.1, and the binder owns the port.
TEST_P(SquattedControl, FailsTheBindOrIsHarmless) {
    const Squat how = GetParam();
    OnFreePort([&](uint16_t port) {
        const uint16_t control = ControlOf(port);
        static int squat_fd = -1;
        SecondUser squatter(
            [&] {
                squat_fd = SquatControl(how, control);
                return squat_fd >= 0;
            },
            [&] { return FdSilent(squat_fd, 300); });
        ASSERT_TRUE(squatter.WaitAttacked(5000));
        if (how == Squat::kIpv6Only) {
            Binder owner(port);
            ASSERT_EQ(owner.rc(), 0);
            ASSERT_TRUE(owner.owner());
            RawUdp device;
            SendTraps(device, port, kTraps);
            ExpectEveryTrap(owner, device, kTraps, "owner beside an IPv6-only squatter");
            EXPECT_TRUE(squatter.Finish(5000)) << "the squatter read a control message";
            return;
        }
        ExpectBindRefusedInUse(port);
        EXPECT_TRUE(squatter.Finish(5000)) << "the squatter read a control message";
    });
}

INSTANTIATE_TEST_SUITE_P(SharedPort, SquattedControl,
                         ::testing::Values(Squat::kIpv4, Squat::kDualStack, Squat::kIpv6Only),
                         [](const auto& tp) {
                             return tp.param == Squat::kIpv4        ? "Ipv4"
                                    : tp.param == Squat::kDualStack ? "DualStackIpv6"
                                                                    : "Ipv6Only";
                         });

// A trap daemon of its own (net-snmp's snmptrapd) on port 162 holds the shared port
// and shares nothing: the bind fails with the address-in-use code instead of making a
// binding that would receive nothing, and the daemon is named.
TEST_F(SecondUserAgainstRoot, TrapDaemonThatDoesNotShareFailsTheBindAndIsNamed) {
    if (!test::TrapDaemon::Path()) GTEST_SKIP() << "snmptrapd is not installed";
    InOwnNetns([&] {
        test::TrapDaemon daemon(162);
        ASSERT_TRUE(daemon.holds_port()) << "snmptrapd did not bind port 162";
        NVX_SOCKET s = NVX_socket(2, 2, 0);
        SharedPortBinding* b = nullptr;
        EXPECT_EQ(NVX_BindToSharedPort(s, 162, nullptr, &b), -1);
        EXPECT_EQ(NVX_getlasterror(), NVX_EADDRINUSE);
        EXPECT_EQ(b, nullptr);
        NVX_closesocket(s);
        uint32_t pid = 0;
        char name[64] = "";
        ASSERT_EQ(NVX_GetUdpPortHolder(162, &pid, name, sizeof name), 0);
        EXPECT_EQ(pid, static_cast<uint32_t>(daemon.pid()));
        EXPECT_STREQ(name, "snmptrapd");
        // A free port has no holder to name.
        EXPECT_EQ(NVX_GetUdpPortHolder(PickSharedPort(), &pid, name, sizeof name), -1);
    });
}

// Another user holding the control port while the shared port is free: the binder
// fails with the address-in-use code rather than registering with the squatter.
TEST_F(SecondUserAgainstRoot, SquattedControlPortFailsTheBind) {
    OnFreePort([&](uint16_t port) {
        const uint16_t control = ControlOf(port);
        SecondUser squatter(
            [&] {
                static RawUdp held(kLo, control);
                return held.ok();
            },
            [] { return true; });
        ASSERT_TRUE(squatter.WaitAttacked(5000));
        ExpectBindRefusedInUse(port);
        EXPECT_TRUE(squatter.Finish(5000));
    });
}

// Junk, thousands of registers naming ports not the attacker's, unregisters that
// match nothing, and registers of many sockets of its own: relaying goes on for
// every trap, and a binder that comes after the flood is still served.
TEST_F(SecondUserAgainstRoot, ControlAndTableFloodsLeaveRelayingAndRoomForOthers) {
    OnFreePort([&](uint16_t port) {
        Binder owner(port);
        ASSERT_TRUE(owner.owner());
        const uint16_t control = ControlOf(port);
        SecondUser flooder(
            [&] {
                RawUdp junk, bogus;
                bool ok = junk.ok() && bogus.ok();
                for (int i = 0; i < 3000 && ok; ++i) {
                    ok = junk.SendTo({kLo, control}, Bytes(1 + i % 40, 0x55)) &&
                         bogus.SendTo({kLo, control}, Control(kRegisterType, bogus.port(),
                                                              static_cast<uint16_t>(20000 + i))) &&
                         bogus.SendTo({kLo, control}, Control(kUnregisterType, bogus.port(),
                                                              static_cast<uint16_t>(30000 + i)));
                }
                // Genuine registers of 300 binders of its own: more than its share.
                static std::vector<std::unique_ptr<RawUdp>> own;
                for (int i = 0; i < 300 && ok; ++i) {
                    own.push_back(std::make_unique<RawUdp>());
                    own.push_back(std::make_unique<RawUdp>());
                    const RawUdp& n = *own[own.size() - 2];
                    ok = n.ok() && own.back()->ok() &&
                         n.SendTo({kLo, control},
                                  Control(kRegisterType, n.port(), own.back()->port()));
                }
                return ok;
            },
            [] { return true; });
        RawUdp device;
        // Traps go out while the flood runs, and are counted as they arrive.
        std::thread traps([&] { SendTraps(device, port, kFloodTraps); });
        ExpectEveryTrap(owner, device, kFloodTraps, "owner during the flood");
        traps.join();
        ASSERT_TRUE(flooder.WaitAttacked(20000));
        Binder late(port);
        ASSERT_EQ(late.rc(), 0);
        // Its register may have met a full control queue: the next one, a period
        // later, makes it good.
        bool served = false;
        for (int i = 0; i < 3 && !served; ++i) served = Sync(late, port);
        ASSERT_TRUE(served) << "a binder bound after the flood is not served";
        SendTraps(device, port, kTraps);
        ExpectEveryTrap(owner, device, kTraps, "owner after the flood");
        ExpectEveryTrap(late, device, kTraps, "binder bound after the flood");
        EXPECT_TRUE(flooder.Finish(5000));
    });
}

// The number after "key=" in a helper's line; 0 when missing.
uint16_t Field(const std::string& line, const std::string& key) {
    const size_t at = line.find(key + "=");
    return at == std::string::npos
               ? 0
               : static_cast<uint16_t>(std::atoi(line.c_str() + at + key.size() + 1));
}

// A binder in a process of its own (root), which the test kills without a word.
std::unique_ptr<HelperProcess> StartHelper(uint16_t port, bool want_owner, std::string* line) {
    auto h = std::make_unique<HelperProcess>(
        std::vector<std::string>{NVX_SP_HELPER_PATH, std::to_string(port)});
    const std::string want = std::string("bound rc=0 owner=") + (want_owner ? "1" : "0");
    if (!h->ok() || !h->Expect(want, 5000, line)) return nullptr;
    return h;
}

// Whether datagrams a device sends to the shared port reach the binder within a few
// tries (a client registers again once a period).
bool Served(const Binder& b, uint16_t port) {
    RawUdp device;
    for (int i = 0; i < 5; ++i) {
        if (!device.SendTo({kLo, port}, {'r'})) return false;
        Datagram d;
        for (long long end = NowMs() + 1000; NowMs() < end && b.RecvData(1000, &d);) {
            if (d.from == device.local()) return true;
        }
    }
    return false;
}

// Reads what is queued at the binder until it has been quiet a while (bounded).
void Drain(const Binder& b) {
    for (int i = 0; i < 200 && !b.Silent(200); ++i) {
    }
}

// A program of another user or of the binders' own (other_user false) binds a dead
// owner's freed data port and sends relay headers naming a device to the binder: none
// is believed, each arrives whole from its true sender.
void ExpectForgedRelaysNotBelieved(const Binder& at, uint16_t dead_port, bool other_user) {
    constexpr int kForged = 100;
    const Bytes forged = {4, 0, 0, 0, 10, 66, 66, 66, 0, 161, 0, 2, 'f', 'k'};
    const uint16_t target = at.data_port();
    SecondUser attacker(
        [&] {
            static RawUdp on_dead_port(0, dead_port);
            bool ok = on_dead_port.ok();
            for (int i = 0; i < kForged && ok; ++i) ok = on_dead_port.SendTo({kLo, target}, forged);
            return ok;
        },
        [] { return true; }, other_user);
    ASSERT_TRUE(attacker.WaitAttacked(5000)) << "the attacker could not bind the dead owner's port";
    int believed = 0, whole = 0;
    for (int i = 0; i < kForged; ++i) {
        Datagram d;
        if (!at.RecvData(3000, &d)) break;
        if (d.from.addr == 0x0A424242u) ++believed;
        if (d.data == forged && d.from == Endpoint{kLo, dead_port}) ++whole;
    }
    EXPECT_EQ(believed, 0) << "forged traps believed";
    EXPECT_EQ(whole, kForged) << "forged datagrams not delivered whole with their sender";
    EXPECT_TRUE(attacker.Finish(5000));
}

class RebindAfterDeath : public SharedPortTest, public ::testing::WithParamInterface<bool> {};

// After its owner is killed, the user who binds the owner's freed data port and sends
// relay headers naming a device is not believed: each arrives whole, from its true
// sender, and traps keep reaching the survivor once it has taken over. By another
// user and by the binders' own user alike.
TEST_P(RebindAfterDeath, DeadOwnersDataPortIsNotBelievedAsTheRelay) {
    const bool other_user = GetParam();
    OnFreePort([&](uint16_t port) {
        std::string line;
        auto owner = StartHelper(port, true, &line);
        ASSERT_TRUE(owner) << line;
        const uint16_t owner_data = Field(line, "data");
        Binder client(port);
        ASSERT_EQ(client.rc(), 0);
        ASSERT_FALSE(client.owner());
        ASSERT_TRUE(Served(client, port)) << "the client was never served by the owner";
        Drain(client);
        ASSERT_TRUE(owner->Kill(SIGKILL, 5000));
        ExpectForgedRelaysNotBelieved(client, owner_data, other_user);
        // The survivor takes the freed port within a period and receives again.
        for (long long end = NowMs() + 3000; !client.owner() && NowMs() < end;) usleep(20000);
        ASSERT_TRUE(client.owner()) << "the survivor did not take the port over";
        RawUdp device;
        SendTraps(device, port, kTraps);
        ExpectEveryTrap(client, device, kTraps, "survivor after the takeover");
    });
}

// Two clients in one process; after their owner is killed one takes the port over,
// and a program of the binders' own user (or another user) binds the dead owner's
// data port and sends relay headers to the other client: of the user's programs only
// the one that holds the shared port now relays, so none is believed, and every trap
// keeps reaching both.
TEST_P(RebindAfterDeath, DeadOwnersDataPortIsNotBelievedByAThirdBinder) {
    const bool other_user = GetParam();
    OnFreePort([&](uint16_t port) {
        std::string line;
        auto owner = StartHelper(port, true, &line);
        ASSERT_TRUE(owner) << line;
        const uint16_t owner_data = Field(line, "data");
        Binder first(port), second(port);
        ASSERT_TRUE(first.rc() == 0 && second.rc() == 0);
        ASSERT_TRUE(Served(first, port) && Served(second, port)) << "never served by the owner";
        ASSERT_TRUE(owner->Kill(SIGKILL, 5000));
        for (long long end = NowMs() + 3000; !first.owner() && !second.owner() && NowMs() < end;)
            usleep(20000);
        ASSERT_TRUE(first.owner() || second.owner()) << "no survivor took the port over";
        const Binder& survivor = first.owner() ? first : second;
        const Binder& third = first.owner() ? second : first;
        ASSERT_TRUE(Served(third, port)) << "the third binder was never served by the survivor";
        Drain(survivor);
        Drain(third);
        ExpectForgedRelaysNotBelieved(third, owner_data, other_user);
        ExpectTrapsAtBoth(survivor, third, port);
    });
}

// After a client is killed, whoever binds its freed data port receives none of the
// traps meant for it: the owner finds another socket on the port at its next send.
TEST_P(RebindAfterDeath, DeadClientsDataPortReceivesNothing) {
    const bool other_user = GetParam();
    OnFreePort([&](uint16_t port) {
        Binder owner(port);
        ASSERT_TRUE(owner.owner());
        std::string line;
        auto client = StartHelper(port, false, &line);
        ASSERT_TRUE(client) << line;
        const uint16_t client_data = Field(line, "data");
        RawUdp device;
        bool served = false;
        for (int i = 0; i < 5 && !served; ++i) {
            ASSERT_TRUE(device.SendTo({kLo, port}, {'r'}));
            served = client->Expect("recv", 1500, &line);
        }
        ASSERT_TRUE(served) << "the client was never served";
        // The owner's own copies of the probes.
        Datagram probe;
        for (int i = 0; i < 5 && owner.RecvData(200, &probe);) ++i;
        ASSERT_TRUE(client->Kill(SIGKILL, 5000));
        static std::unique_ptr<RawUdp> on_dead_port;
        SecondUser attacker(
            [&] {
                on_dead_port = std::make_unique<RawUdp>(0, client_data);
                return on_dead_port->ok();
            },
            [&] { return on_dead_port->Silent(300); }, other_user);
        ASSERT_TRUE(attacker.WaitAttacked(5000))
            << "the attacker could not bind the dead client's port";
        SendTraps(device, port, kTraps);
        ExpectEveryTrap(owner, device, kTraps, "owner");
        EXPECT_TRUE(attacker.Finish(5000)) << "the socket on the dead client's port received traps";
    });
}

// A binder of the same user that is given a dead binder's notice port, while another
// socket holds the dead one's data port: its register replaces the dead entry, so it
// receives every trap and the socket on the old data port none.
TEST_F(SecondUserAgainstRoot, RegisterOnADeadBindersNoticePortReplacesItsEntry) {
    OnFreePort([&](uint16_t port) {
        Binder owner(port);
        ASSERT_TRUE(owner.owner());
        std::string line;
        auto dead = StartHelper(port, false, &line);
        ASSERT_TRUE(dead) << line;
        const uint16_t old_data = Field(line, "data"), old_notice = Field(line, "notice");
        ASSERT_TRUE(Sync(owner, port));
        ASSERT_TRUE(dead->Kill(SIGKILL, 5000));
        RawUdp on_old_data(0, old_data), notice(0, old_notice), data(0, 0);
        ASSERT_TRUE(on_old_data.ok() && notice.ok() && data.ok());
        ASSERT_TRUE(
            notice.SendTo({kLo, ControlOf(port)}, Control(kRegisterType, old_notice, data.port())));
        ASSERT_TRUE(Sync(owner, port));
        RawUdp device;
        SendTraps(device, port, kTraps);
        ExpectEveryTrap(owner, device, kTraps, "owner");
        for (int seq = 0; seq < kTraps; ++seq) {
            Datagram d;
            ASSERT_TRUE(NextRelayedData(data, 3000, &d))
                << "trap " << seq << " missed the new binder";
        }
        Datagram d;
        EXPECT_FALSE(NextRelayedData(on_old_data, 300, &d))
            << "the old data port's new socket got traps";
    });
}

// The device's traps at a binder, once each and in order, among whatever else
// arrives (forged datagrams delivered as direct ones); how many came.
// The genuine traps a binder receives, each once and in order (a trap the host
// dropped leaves a gap); stops at a duplicate, one out of order or silence.
int CountTraps(const Binder& b, const RawUdp& device, int count) {
    int received = 0;
    for (int next = 0, others = 0; next < count && others < 100000;) {
        Datagram d;
        if (!b.RecvData(3000, &d)) break;
        if (!(d.from == device.local())) {
            ++others;
            continue;
        }
        int seq = next;
        while (seq < count && d.data != Trap(seq)) ++seq;
        if (seq == count) break;
        next = seq + 1;
        ++received;
    }
    return received;
}

// The datagrams this namespace's host dropped for full receive queues so far.
long long UdpReceiveDrops() {
    std::ifstream snmp("/proc/net/snmp");
    std::string names, values;
    while (std::getline(snmp, names)) {
        if (names.rfind("Udp: ", 0) != 0 || !std::getline(snmp, values)) continue;
        std::istringstream n(names), v(values);
        std::string name, value;
        while (n >> name && v >> value)
            if (name == "RcvbufErrors") return std::stoll(value);
    }
    return -1;
}

// Another user's many bound sockets: count of them on loopback addresses of their own
// (127.0.k.1), at ports from 20000 on. Their descriptors.
std::vector<int> HoldSockets(int count, uint32_t first_k) {
    std::vector<int> held;
    for (uint32_t k = first_k; static_cast<int>(held.size()) < count && k < first_k + 4; ++k) {
        for (int port = 20000; port < 65536 && static_cast<int>(held.size()) < count; ++port) {
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return held;
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(0x7F000001u + (k << 8));
            a.sin_port = htons(static_cast<uint16_t>(port));
            if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                held.push_back(fd);
            } else {
                close(fd);
            }
        }
    }
    return held;
}

bool SendFrom(int fd, uint16_t to_port, const Bytes& data) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(kLo);
    a.sin_port = htons(to_port);
    return sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
           static_cast<ssize_t>(data.size());
}

uint16_t FdPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

enum class Flood { kForgedHeaders, kRotatingRegisters };

class HeldSocketsFlood : public SharedPortTest, public ::testing::WithParamInterface<Flood> {};

// Another user holds 50,000 UDP sockets and floods, from a thousand of them, either
// forged relay headers at both binders' data ports or registers that rotate over its
// own sockets: every trap a device sends meanwhile reaches the owner and the client,
// once each and in order. A holder question costs what one port costs, and a refused
// sender is asked about once a period.
TEST_P(HeldSocketsFlood, TrapsKeepFlowingBesideFiftyThousandSockets) {
    const Flood flood = GetParam();
    OnFreePort([&](uint16_t port) {
        Binder owner(port);
        Binder client(port);
        ASSERT_TRUE(owner.owner());
        ASSERT_EQ(client.rc(), 0);
        ASSERT_TRUE(Sync(owner, port));
        const uint16_t control = ControlOf(port);
        const uint16_t targets[2] = {owner.data_port(), client.data_port()};
        static std::vector<int> held;
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        // Each process of the user holds its share within its descriptor limit; the
        // first also floods.
        constexpr int kProcesses = 3;
        constexpr int kShare = 50000 / kProcesses + 1;
        pid_t attackers[kProcesses];
        for (int n = 0; n < kProcesses; ++n) {
            attackers[n] = fork();
            if (attackers[n] != 0) continue;
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_NOFILE, &limit);
            held = HoldSockets(kShare, 1 + 4 * static_cast<uint32_t>(n));
            const char c = held.size() >= kShare ? 'a' : 'x';
            if (write(ready[1], &c, 1) != 1) _exit(4);
            if (n > 0) {
                for (int i = 0; i < 600; ++i) sleep(1);  // bounded; killed long before
                _exit(0);
            }
            const Bytes forged = {4, 0, 0, 0, 10, 66, 66, 66, 0, 161, 0, 2, 'f', 'k'};
            for (uint32_t i = 0; i < 2000000u; ++i) {  // bounded; killed long before
                const int from = held[i % 1000];
                if (flood == Flood::kForgedHeaders) {
                    SendFrom(from, targets[i % 2], forged);
                } else {
                    const uint16_t data = FdPort(held[1000 + i % 20000]);
                    SendFrom(from, control, Control(kRegisterType, FdPort(from), data));
                }
                // Some 30,000 a second: far beyond any device, well within what a
                // receiver drains when each costs what one port costs.
                if (i % 64 == 63) usleep(2000);
            }
            _exit(0);
        }
        close(ready[1]);
        int holding = 0;
        for (int n = 0; n < kProcesses; ++n) {
            char c = 0;
            pollfd p{ready[0], POLLIN, 0};
            if (poll(&p, 1, 20000) == 1 && read(ready[0], &c, 1) == 1 && c == 'a') ++holding;
        }
        close(ready[0]);
        auto end_attack = [&] {
            for (pid_t a : attackers) kill(a, SIGKILL);
            for (pid_t a : attackers) waitpid(a, nullptr, 0);
        };
        if (holding != kProcesses) end_attack();
        ASSERT_EQ(holding, kProcesses) << "the attacker could not hold 50,000 sockets";
        RawUdp device;
        const long long drops_before = UdpReceiveDrops();
        ASSERT_GE(drops_before, 0) << "no receive-queue drop count in /proc/net/snmp";
        std::thread traps([&] { SendTraps(device, port, kFloodTraps); });
        int at_client = 0;
        std::thread client_reader([&] { at_client = CountTraps(client, device, kFloodTraps); });
        const int at_owner = CountTraps(owner, device, kFloodTraps);
        client_reader.join();
        traps.join();
        end_attack();
        // On a busy machine the flood can fill a receive queue, and the host drops
        // what does not fit, genuine traps among them: only a trap the host delivered
        // must arrive. On a machine that keeps up, that is every trap.
        const long long dropped = UdpReceiveDrops() - drops_before;
        EXPECT_GT(at_owner, 0) << "genuine traps at the owner";
        EXPECT_GT(at_client, 0) << "genuine traps at the client";
        EXPECT_LE(2 * kFloodTraps - at_owner - at_client, dropped)
            << "genuine traps lost that the host delivered: " << at_owner << " at the owner, "
            << at_client << " at the client, of " << kFloodTraps << " each";
    });
}

INSTANTIATE_TEST_SUITE_P(SharedPort, HeldSocketsFlood,
                         ::testing::Values(Flood::kForgedHeaders, Flood::kRotatingRegisters),
                         [](const auto& tp) {
                             return tp.param == Flood::kForgedHeaders ? "ForgedHeaders"
                                                                      : "RotatingRegisters";
                         });

// After its owner is killed, another user binds the freed control port before the
// survivor's check, by a socket of either family: the survivor still takes the
// shared port and receives every trap itself, and the squatter reads no register.
class SquattedAtTakeover : public SharedPortTest, public ::testing::WithParamInterface<Squat> {};

TEST_P(SquattedAtTakeover, TheSurvivorStillReceives) {
    const Squat how = GetParam();
    OnFreePort([&](uint16_t port) {
        const uint16_t control = ControlOf(port);
        std::string line;
        auto owner = StartHelper(port, true, &line);
        ASSERT_TRUE(owner) << line;
        Binder survivor(port);
        ASSERT_EQ(survivor.rc(), 0);
        ASSERT_FALSE(survivor.owner());
        ASSERT_TRUE(owner->Kill(SIGKILL, 5000));
        static int squat_fd = -1;
        squat_fd = -1;
        SecondUser squatter(
            [&] {
                // The port is free the moment the owner's process is gone.
                for (int i = 0; i < 200 && squat_fd < 0; ++i) {
                    squat_fd = SquatControl(how, control);
                    if (squat_fd < 0) usleep(1000);
                }
                return squat_fd >= 0;
            },
            [&] { return FdSilent(squat_fd, 300); });
        ASSERT_TRUE(squatter.WaitAttacked(5000)) << "the survivor took the control port first";
        for (long long end = NowMs() + 3000; !survivor.owner() && NowMs() < end;) usleep(20000);
        ASSERT_TRUE(survivor.owner()) << "the survivor left the shared port free";
        RawUdp device;
        SendTraps(device, port, kTraps);
        ExpectEveryTrap(survivor, device, kTraps, "survivor beside a squatted control port");
        EXPECT_TRUE(squatter.Finish(5000)) << "the squatter read a control message";
    });
}

INSTANTIATE_TEST_SUITE_P(SharedPort, SquattedAtTakeover,
                         ::testing::Values(Squat::kIpv4, Squat::kDualStack), [](const auto& tp) {
                             return tp.param == Squat::kIpv4 ? "Ipv4" : "DualStackIpv6";
                         });

// Another user sends datagrams longer than any relay (up to the largest UDP payload)
// straight to both binders' data ports, which listen on every interface: each is
// dropped, and every trap sent after them still reaches both.
TEST_F(SecondUserAgainstRoot, OversizeDatagramsEndNoReceiving) {
    OnFreePort([&](uint16_t port) {
        Binder owner(port);
        Binder client(port);
        ASSERT_TRUE(owner.owner());
        ASSERT_EQ(client.rc(), 0);
        ASSERT_TRUE(Sync(owner, port));
        const uint16_t targets[2] = {owner.data_port(), client.data_port()};
        SecondUser attacker(
            [&] {
                static RawUdp sender;
                bool ok = sender.ok();
                for (const size_t size : {size_t{4097}, size_t{9000}, size_t{65507}}) {
                    for (const uint16_t to : targets)
                        ok = ok && sender.SendTo({kLo, to}, Bytes(size, 0x4F));
                }
                return ok;
            },
            [] { return true; });
        ASSERT_TRUE(attacker.WaitAttacked(5000));
        ExpectTrapsAtBoth(owner, client, port);
        EXPECT_TRUE(attacker.Finish(5000));
    });
}

INSTANTIATE_TEST_SUITE_P(SharedPort, RebindAfterDeath, ::testing::Values(true, false),
                         [](const auto& tp) { return tp.param ? "OtherUser" : "SameUser"; });

}  // namespace
}  // namespace nvx::sptest
