// Fan-out through the shared port beside the same fan-out done by the sender itself.
//
// Throughput: datagrams delivered per second to 4 receivers, (a) through the shared
// port (one send to the port, the owner relays to 4 binders) and (b) directly (the
// sender sends each datagram to 4 sockets, each read by its own thread). Both keep
// the same window of datagrams in flight, so that no socket buffer overflows.
// Latency: one datagram from send to receive, through the shared port with one
// binder and straight to one socket; the difference of the medians is what the
// relay adds. Measured twice: received by the sending thread (whose direct datagram
// is queued when the send returns, so nothing wakes) and by a thread of its own that
// waits for it (a wake-up on both sides, as for a real receiver). The two sides run in turns within
// each iteration, so that the load of a shared machine falls on both alike. Takeover: the median
// time from SIGKILL of an owner process to the first datagram received through the binder that
// takes its place, over 20 kills. Flood: the fan-out rate while another user (uid 65534, when run
// as root) floods the control port with junk and registers, over the rate without the flood.
// Held sockets: the relay rate while another user holds 50,000 bound UDP sockets, over the rate
// while nobody does.
// Benchmarks are built for Linux only: the two process measurements fork.
#include <benchmark/benchmark.h>
#include <grp.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "nvx.h"

#include "frame/platform.h"
#include "frame/sockaddr16.h"
#include "sharedport/binding.h"

namespace {

constexpr int kReceivers = 4;
constexpr int kBatch = 1024;  // datagrams per turn
constexpr int kWindow = 128;  // datagrams in flight at most, well inside the buffers
constexpr int kPayload = 64;
constexpr int kFamily = 2;    // IPv4
constexpr int kDatagram = 2;  // datagram sockets
constexpr char kStop = 'S';

using Clock = std::chrono::steady_clock;

nvx::SockAddr16 Loopback(uint16_t port) {
    nvx::SockAddr16 a;
    a.set_family(kFamily);
    a.set_addr_net(NVX_htonl(0x7F000001u));
    a.set_port_net(NVX_htons(port));
    return a;
}

NVX_SOCKET OpenBound(uint16_t port) {
    NVX_SOCKET s = NVX_socket(kFamily, kDatagram, 0);
    nvx::SockAddr16 a = Loopback(port);
    if (s != NVX_INVALID_SOCKET && NVX_bind(s, a.sa(), sizeof a) != 0) {
        NVX_closesocket(s);
        return NVX_INVALID_SOCKET;
    }
    return s;
}

uint16_t PortOf(NVX_SOCKET s) {
    nvx::SockAddr16 a;
    int len = sizeof a;
    NVX_getsockname(s, a.sa(), &len);
    return NVX_ntohs(a.port_net());
}

// A port p with p + 10000 free as well, below 55536.
uint16_t PickSharedPort() {
    for (int i = 0; i < 200; ++i) {
        NVX_SOCKET s = OpenBound(0);
        uint16_t p = PortOf(s);
        NVX_closesocket(s);
        if (p < 1024 || p >= 55536) continue;
        NVX_SOCKET c = OpenBound(static_cast<uint16_t>(p + 10000));
        if (c == NVX_INVALID_SOCKET) continue;
        NVX_closesocket(c);
        return p;
    }
    return 0;
}

bool WaitReadable(NVX_SOCKET s) {
    NVX_fd_set set;
    NVX_FD_ZERO(&set);
    NVX_FD_SET(s, &set);
    return nvx::os::SelectMs(&set, nullptr, nullptr, 2000) == 1;
}

// A receive of one datagram that waits at most 2 s: from a plain socket, and from a
// shared-port binding through its socket.
auto PlainReceive(NVX_SOCKET s) {
    return [s](char* buf) {
        return WaitReadable(s) ? NVX_recvfrom(s, buf, NVX_SP_BUFFER_SIZE, 0, nullptr, nullptr) : -1;
    };
}
auto SharedReceive(NVX_SOCKET s, SharedPortBinding* b) {
    return [s, b](char* buf) {
        return WaitReadable(s) ? NVX_RecvSharedPort(b, buf, NVX_SP_BUFFER_SIZE, 0) : -1;
    };
}

// Waits until done() holds, yielding the processor meanwhile; false after 5 s.
template <typename Done>
bool WaitUntil(Done done) {
    auto deadline = Clock::now() + std::chrono::seconds(5);
    for (unsigned spins = 0; !done(); ++spins) {
        std::this_thread::yield();
        if (spins % 1024 == 0 && Clock::now() > deadline) return false;
    }
    return true;
}

// One cache line per receiver's count, so that counting does not slow the others.
struct alignas(64) Count {
    std::atomic<long long> n{0};
};

// Four receiving threads and the sending side of one way of fanning out.
class FanOut {
  public:
    virtual ~FanOut() = default;
    virtual bool ok() const = 0;
    // Sends kBatch datagrams, never more than kWindow ahead of the slowest receiver,
    // and waits until every receiver has all of them.
    bool Batch() {
        for (int i = 0; i < kBatch; ++i) {
            if (!WaitUntil([&] { return sent_ - Slowest() < kWindow; })) return false;
            SendOne(payload_, kPayload);
            ++sent_;
        }
        return WaitUntil([&] { return Slowest() >= sent_; });
    }

  protected:
    virtual void SendOne(const char* data, int len) = 0;
    // Starts the readers; receive(i, buf) reads one datagram for receiver i.
    template <typename Receive>
    void StartReaders(Receive receive) {
        for (int i = 0; i < kReceivers; ++i) {
            readers_.emplace_back([this, i, receive] {
                char buf[NVX_SP_BUFFER_SIZE];
                while (receive(i, buf) > 0 && buf[0] != kStop) ++got_[i].n;
            });
        }
    }
    void StopReaders() {
        const char stop = kStop;
        for (int i = 0; i < kReceivers; ++i) SendStop(i, &stop);
        for (std::thread& t : readers_) t.join();
    }
    virtual void SendStop(int receiver, const char* stop) = 0;

  private:
    long long Slowest() const {
        long long low = got_[0].n.load();
        for (int i = 1; i < kReceivers; ++i) low = std::min(low, got_[i].n.load());
        return low;
    }

    Count got_[kReceivers];
    std::vector<std::thread> readers_;
    long long sent_ = 0;
    char payload_[kPayload] = {1};
};

// The sender sends each datagram to every receiver's socket.
class DirectFanOut : public FanOut {
  public:
    DirectFanOut() : sender_(OpenBound(0)) {
        for (int i = 0; i < kReceivers; ++i) {
            rx_[i] = OpenBound(0);
            to_[i] = Loopback(PortOf(rx_[i]));
        }
        StartReaders([this](int i, char* buf) {
            return NVX_recvfrom(rx_[i], buf, NVX_SP_BUFFER_SIZE, 0, nullptr, nullptr);
        });
    }
    ~DirectFanOut() override {
        StopReaders();
        for (NVX_SOCKET s : rx_) NVX_closesocket(s);
        NVX_closesocket(sender_);
    }
    bool ok() const override { return sender_ != NVX_INVALID_SOCKET; }

  protected:
    void SendOne(const char* data, int len) override {
        for (const nvx::SockAddr16& to : to_)
            _NVX_sendto(sender_, data, len, 0, to.sa(), sizeof to);
    }
    void SendStop(int i, const char* stop) override {
        _NVX_sendto(sender_, stop, 1, 0, to_[i].sa(), sizeof to_[i]);
    }

  private:
    NVX_SOCKET sender_;
    NVX_SOCKET rx_[kReceivers];
    nvx::SockAddr16 to_[kReceivers];
};

// Binders of one shared port: the first owns it, the others are its clients.
struct SharedPortGroup {
    uint16_t port = 0;
    std::vector<NVX_SOCKET> sockets;
    std::vector<SharedPortBinding*> bindings;

    bool Bind(int n) {
        port = PickSharedPort();
        if (!port) return false;
        for (int i = 0; i < n; ++i) {
            NVX_SOCKET s = NVX_socket(kFamily, kDatagram, 0);
            SharedPortBinding* b = nullptr;
            if (NVX_BindToSharedPort(s, port, nullptr, &b) != 0) return false;
            sockets.push_back(s);
            bindings.push_back(b);
        }
        // Time for the owner to read the last register before anything is relayed.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return true;
    }
    ~SharedPortGroup() {
        for (SharedPortBinding* b : bindings) NVX_UnbindFromSharedPort(b);
        for (NVX_SOCKET s : sockets) NVX_closesocket(s);
    }
};

// The sender sends each datagram once, to the shared port; the owner relays it.
class SharedPortFanOut : public FanOut {
  public:
    SharedPortFanOut() : sender_(OpenBound(0)) {
        bound_ = group_.Bind(kReceivers);
        to_ = Loopback(group_.port);
        if (!bound_) return;
        StartReaders([this](int i, char* buf) {
            return NVX_RecvSharedPort(group_.bindings[i], buf, NVX_SP_BUFFER_SIZE, 0);
        });
    }
    ~SharedPortFanOut() override {
        if (bound_) StopReaders();
        NVX_closesocket(sender_);
    }
    bool ok() const override { return bound_ && sender_ != NVX_INVALID_SOCKET; }

  protected:
    void SendOne(const char* data, int len) override {
        _NVX_sendto(sender_, data, len, 0, to_.sa(), sizeof to_);
    }
    void SendStop(int i, const char* stop) override {
        if (i == 0) _NVX_sendto(sender_, stop, 1, 0, to_.sa(), sizeof to_);
    }

  public:
    uint16_t port() const { return group_.port; }

  private:
    SharedPortGroup group_;
    bool bound_ = false;
    NVX_SOCKET sender_;
    nvx::SockAddr16 to_;
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

double g_throughput_ratio = 0;
double g_direct_us = 0, g_relay_us = 0;

// Runs first() and then second(), adding each one's seconds to its total; false when
// either lost datagrams (both still run, so that the turns stay paired).
template <typename First, typename Second>
bool BatchesInTurn(First first, Second second, double* first_s, double* second_s) {
    const auto t0 = Clock::now();
    bool ok = first();
    const auto t1 = Clock::now();
    ok = second() && ok;
    const auto t2 = Clock::now();
    *first_s += std::chrono::duration<double>(t1 - t0).count();
    *second_s += std::chrono::duration<double>(t2 - t1).count();
    return ok;
}

void BM_FanOutToFour(benchmark::State& state) {
    DirectFanOut direct;
    SharedPortFanOut relay;
    if (!direct.ok() || !relay.ok()) {
        state.SkipWithError("cannot set up the sockets or the shared port");
        return;
    }
    double direct_s = 0, relay_s = 0;
    for (auto _ : state) {
        if (!BatchesInTurn([&] { return direct.Batch(); }, [&] { return relay.Batch(); }, &direct_s,
                           &relay_s)) {
            state.SkipWithError("datagrams lost");
            return;
        }
    }
    double delivered = static_cast<double>(state.iterations()) * kBatch * kReceivers;
    state.counters["direct_per_s"] = delivered / direct_s;
    state.counters["shared_port_per_s"] = delivered / relay_s;
    g_throughput_ratio = direct_s / relay_s;
    state.counters["ratio"] = g_throughput_ratio;
}

// Times one send and the receive of the same datagram.
template <typename Receive>
double RoundTrip(NVX_SOCKET sender, const nvx::SockAddr16& to, Receive receive) {
    char payload[kPayload] = {2};
    char buf[NVX_SP_BUFFER_SIZE];
    auto t0 = Clock::now();
    _NVX_sendto(sender, payload, kPayload, 0, to.sa(), sizeof to);
    if (receive(buf) != kPayload) return -1;
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

long long NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// A receiver in a thread of its own, asleep in a wait until its datagram comes: what
// a trap receiver does. Each datagram of the full length is counted and stamped.
class WaitingReceiver {
  public:
    template <typename Receive>
    explicit WaitingReceiver(Receive receive)
        : thread_([this, receive] {
              char buf[NVX_SP_BUFFER_SIZE];
              while (!stop_.load()) {
                  if (receive(buf) != kPayload) continue;
                  arrived_ns_.store(NowNs());
                  ++count_;
              }
          }) {}
    // poke() sends the receiver a short datagram, so that its wait ends.
    template <typename Poke>
    void Stop(Poke poke) {
        stop_ = true;
        poke();
        thread_.join();
    }
    // Times one send and the receiver's receipt of it; -1 when it never came.
    template <typename Send>
    double Time(Send send) {
        const long long before = count_.load();
        const long long t0 = NowNs();
        send();
        if (!WaitUntil([&] { return count_.load() > before; })) return -1;
        return static_cast<double>(arrived_ns_.load() - t0) / 1000.0;
    }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<long long> count_{0};
    std::atomic<long long> arrived_ns_{0};
    std::thread thread_;
};

double g_waiting_direct_us = 0, g_waiting_relay_us = 0;
// The ratio of the two medians in each block of consecutive datagrams: its spread is
// what a shorter run might have printed. What widens it is the machine's other work:
// a relayed datagram needs two threads woken (the relay thread, then the receiver)
// where a direct one needs one, and each waits for a free processor.
constexpr size_t kBlock = 1000;
double g_block_low = 0, g_block_high = 0, g_block_median = 0;
double g_load = -1;
int g_usable = 0;

void BlockRatios(const std::vector<double>& direct, const std::vector<double>& relay) {
    std::vector<double> ratios;
    for (size_t at = 0; at + kBlock <= direct.size(); at += kBlock) {
        const std::vector<double> d(direct.begin() + at, direct.begin() + at + kBlock);
        const std::vector<double> r(relay.begin() + at, relay.begin() + at + kBlock);
        ratios.push_back(Median(r) / Median(d));
    }
    if (ratios.empty()) return;
    g_block_low = *std::min_element(ratios.begin(), ratios.end());
    g_block_high = *std::max_element(ratios.begin(), ratios.end());
    g_block_median = Median(ratios);
    cpu_set_t usable;
    CPU_ZERO(&usable);
    g_usable = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &g_load) != 1) g_load = -1;
        std::fclose(f);
    }
}

// The medians of both sides, into the counters and *direct_us, *relay_us.
void ReportMedians(benchmark::State& state, const std::vector<double>& direct,
                   const std::vector<double>& relay, double* direct_us, double* relay_us) {
    *direct_us = Median(direct);
    *relay_us = Median(relay);
    state.counters["direct_median_us"] = *direct_us;
    state.counters["shared_port_median_us"] = *relay_us;
    state.counters["added_us"] = *relay_us - *direct_us;
}

// What one extra hop costs by itself: a thread that blocks in recvfrom and passes
// each datagram on with one sendto, by plain system calls.
class PlainHop {
  public:
    explicit PlainHop(uint16_t to_port) : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        a.sin_port = htons(to_port);
        thread_ = std::thread([this, a] {
            char buf[NVX_SP_BUFFER_SIZE];
            for (;;) {
                const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, nullptr, nullptr);
                if (n <= 1) break;  // the one-byte stop, or a failure
                sendto(fd_, buf, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&a),
                       sizeof a);
            }
        });
    }
    ~PlainHop() {
        if (thread_.joinable()) {
            const nvx::SockAddr16 me = Loopback(port_);
            const char stop = kStop;
            NVX_SOCKET s = OpenBound(0);
            _NVX_sendto(s, &stop, 1, 0, me.sa(), sizeof me);
            thread_.join();
            NVX_closesocket(s);
        }
        if (fd_ >= 0) close(fd_);
    }
    uint16_t port() const { return port_; }

  private:
    int fd_;
    uint16_t port_ = 0;
    std::thread thread_;
};

void BM_OneDatagramLatency(benchmark::State& state) {
    SharedPortGroup group;
    NVX_SOCKET sender = OpenBound(0);
    NVX_SOCKET rx = OpenBound(0);
    if (!group.Bind(1) || sender == NVX_INVALID_SOCKET || rx == NVX_INVALID_SOCKET) {
        state.SkipWithError("cannot set up the sockets or the shared port");
        return;
    }
    const nvx::SockAddr16 direct_to = Loopback(PortOf(rx));
    const nvx::SockAddr16 shared_to = Loopback(group.port);
    // Both receivers wait the same way, so that a lost datagram ends the run.
    auto direct_rx = PlainReceive(rx);
    auto relay_rx = SharedReceive(group.sockets[0], group.bindings[0]);
    std::vector<double> direct_us, relay_us;
    for (auto _ : state) {
        double d = RoundTrip(sender, direct_to, direct_rx);
        double r = RoundTrip(sender, shared_to, relay_rx);
        if (d < 0 || r < 0) {
            state.SkipWithError("datagram lost");
            break;
        }
        direct_us.push_back(d);
        relay_us.push_back(r);
    }
    ReportMedians(state, direct_us, relay_us, &g_direct_us, &g_relay_us);
    NVX_closesocket(rx);
    NVX_closesocket(sender);
}

double g_sparse_direct_us = 0, g_sparse_hop_us = 0, g_sparse_relay_us = 0;

// One datagram after a pause of 1 ms, so that the relay thread has stopped looking
// and sleeps, as it does between the traps of a quiet network: through the shared
// port, through one plain recvfrom/sendto hop, and straight to the socket, in turns.
void BM_OneDatagramAfterPause(benchmark::State& state) {
    SharedPortGroup group;
    NVX_SOCKET sender = OpenBound(0);
    NVX_SOCKET rx = OpenBound(0);
    NVX_SOCKET hop_rx = OpenBound(0);
    if (!group.Bind(1) || sender == NVX_INVALID_SOCKET || rx == NVX_INVALID_SOCKET ||
        hop_rx == NVX_INVALID_SOCKET) {
        state.SkipWithError("cannot set up the sockets or the shared port");
        return;
    }
    PlainHop hop(PortOf(hop_rx));
    if (hop.port() == 0) {
        state.SkipWithError("cannot set up the plain relay hop");
        return;
    }
    auto relay_rx = SharedReceive(group.sockets[0], group.bindings[0]);
    auto after_pause = [&](const nvx::SockAddr16& to, auto receive) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return RoundTrip(sender, to, receive);
    };
    std::vector<double> direct_us, hop_us, relay_us;
    for (auto _ : state) {
        const double d = after_pause(Loopback(PortOf(rx)), PlainReceive(rx));
        const double h = after_pause(Loopback(hop.port()), PlainReceive(hop_rx));
        const double r = after_pause(Loopback(group.port), relay_rx);
        if (d < 0 || h < 0 || r < 0) {
            state.SkipWithError("datagram lost");
            break;
        }
        direct_us.push_back(d);
        hop_us.push_back(h);
        relay_us.push_back(r);
    }
    ReportMedians(state, direct_us, relay_us, &g_sparse_direct_us, &g_sparse_relay_us);
    g_sparse_hop_us = Median(hop_us);
    state.counters["plain_hop_median_us"] = g_sparse_hop_us;
    NVX_closesocket(hop_rx);
    NVX_closesocket(rx);
    NVX_closesocket(sender);
}

// The same two paths to receivers that wait in threads of their own, as a trap
// receiver does: the direct datagram then wakes its receiver as well, so the ratio
// is what the relay's hop adds to a delivery.
void BM_OneDatagramToWaitingReceiver(benchmark::State& state) {
    SharedPortGroup waiting_group;
    NVX_SOCKET sender = OpenBound(0);
    NVX_SOCKET waiting_rx = OpenBound(0);
    if (!waiting_group.Bind(1) || sender == NVX_INVALID_SOCKET ||
        waiting_rx == NVX_INVALID_SOCKET) {
        state.SkipWithError("cannot set up the sockets or the shared port");
        return;
    }
    const nvx::SockAddr16 waiting_direct_to = Loopback(PortOf(waiting_rx));
    const nvx::SockAddr16 waiting_shared_to = Loopback(waiting_group.port);
    WaitingReceiver direct_waiting(PlainReceive(waiting_rx));
    WaitingReceiver relay_waiting(
        SharedReceive(waiting_group.sockets[0], waiting_group.bindings[0]));
    auto send_to = [&](const nvx::SockAddr16& to, int len) {
        const char payload[kPayload] = {4};
        return [&sender, &to, payload, len] {
            _NVX_sendto(sender, payload, len, 0, to.sa(), sizeof to);
        };
    };
    std::vector<double> waiting_direct_us, waiting_relay_us;
    for (auto _ : state) {
        double wd = direct_waiting.Time(send_to(waiting_direct_to, kPayload));
        double wr = relay_waiting.Time(send_to(waiting_shared_to, kPayload));
        if (wd < 0 || wr < 0) {
            state.SkipWithError("datagram lost");
            break;
        }
        waiting_direct_us.push_back(wd);
        waiting_relay_us.push_back(wr);
    }
    direct_waiting.Stop(send_to(waiting_direct_to, 1));
    relay_waiting.Stop(send_to(waiting_shared_to, 1));
    ReportMedians(state, waiting_direct_us, waiting_relay_us, &g_waiting_direct_us,
                  &g_waiting_relay_us);
    BlockRatios(waiting_direct_us, waiting_relay_us);
    NVX_closesocket(waiting_rx);
    NVX_closesocket(sender);
}

// An owner in a process of its own, which the measurement kills.
pid_t ForkOwner(uint16_t port) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        NVX_SOCKET s = NVX_socket(kFamily, kDatagram, 0);
        SharedPortBinding* b = nullptr;
        const char ok =
            NVX_BindToSharedPort(s, port, nullptr, &b) == 0 && b->is_owner.load() ? 'o' : 'x';
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        for (int i = 0; i < 600; ++i) sleep(1);  // bounded: ten minutes at most
        _exit(0);
    }
    close(ready[1]);
    char c = 0;
    const bool owner = pid > 0 && read(ready[0], &c, 1) == 1 && c == 'o';
    close(ready[0]);
    if (!owner && pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

// The next relayed datagram within 3 s; false when none came.
bool NextRelayed(SharedPortBinding* b, NVX_SOCKET s) {
    char buf[NVX_SP_BUFFER_SIZE];
    return WaitReadable(s) && WaitReadable(s) &&
           NVX_RecvSharedPort(b, buf, NVX_SP_BUFFER_SIZE, 0) > 0;
}

double g_takeover_ms = 0;

void BM_TakeoverAfterKill(benchmark::State& state) {
    std::vector<double> ms;
    const uint16_t port = PickSharedPort();
    NVX_SOCKET device = OpenBound(0);
    std::atomic<bool> stop{false};
    const nvx::SockAddr16 to = Loopback(port);
    // A device sends every 200 us throughout.
    std::thread traffic([&] {
        const char payload[kPayload] = {3};
        while (!stop) {
            _NVX_sendto(device, payload, kPayload, 0, to.sa(), sizeof to);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (auto _ : state) {
        const pid_t owner = ForkOwner(port);
        NVX_SOCKET s = NVX_socket(kFamily, kDatagram, 0);
        SharedPortBinding* b = nullptr;
        if (owner < 0 || NVX_BindToSharedPort(s, port, nullptr, &b) != 0 || !NextRelayed(b, s)) {
            state.SkipWithError("cannot set up an owner process and a client");
            if (owner > 0) kill(owner, SIGKILL);
            break;
        }
        const auto killed = Clock::now();
        kill(owner, SIGKILL);
        waitpid(owner, nullptr, 0);
        // What the dead owner relayed before it died is not the new owner's.
        char buf[NVX_SP_BUFFER_SIZE];
        uint32_t on = 1;
        NVX_ioctlsocket(s, nvx::os::Consts().cmd_fionbio, &on, 4);
        while (NVX_RecvSharedPort(b, buf, NVX_SP_BUFFER_SIZE, 0) > 0) {
        }
        on = 0;
        NVX_ioctlsocket(s, nvx::os::Consts().cmd_fionbio, &on, 4);
        const bool relayed = NextRelayed(b, s);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - killed).count());
        NVX_UnbindFromSharedPort(b);
        NVX_closesocket(s);
        if (!relayed) {
            state.SkipWithError("no datagram through a new owner");
            break;
        }
    }
    stop = true;
    traffic.join();
    NVX_closesocket(device);
    g_takeover_ms = Median(ms);
    state.counters["median_takeover_ms"] = g_takeover_ms;
}

// Floods the control port from processes of another user until killed.
pid_t ForkFlooder(uint16_t control) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
        _exit(1);
    }
    NVX_SOCKET junk = OpenBound(0), bogus = OpenBound(0);
    const nvx::SockAddr16 to = Loopback(control);
    const uint16_t own = NVX_htons(PortOf(bogus));
    for (uint32_t i = 0; i < 600000000u; ++i) {  // bounded; killed long before
        const char bytes[7] = {'j', 'u', 'n', 'k'};
        _NVX_sendto(junk, bytes, 1 + static_cast<int>(i % 7), 0, to.sa(), sizeof to);
        // A register from its own notice port naming a data port it does not hold.
        const uint16_t data = NVX_htons(static_cast<uint16_t>(20000 + i % 20000));
        unsigned char reg[10] = {static_cast<unsigned char>(2 + i % 2), 127, 0, 0, 1, 0};
        std::memcpy(reg + 6, &own, 2);
        std::memcpy(reg + 8, &data, 2);
        _NVX_sendto(bogus, reg, 10, 0, to.sa(), sizeof to);
    }
    _exit(0);
}

double g_flood_ratio = 0;

void BM_FanOutUnderControlFlood(benchmark::State& state) {
    SharedPortFanOut quiet;
    if (!quiet.ok()) {
        state.SkipWithError("cannot set up the shared port");
        return;
    }
    const pid_t flooder = ForkFlooder(static_cast<uint16_t>(quiet.port() + 10000));
    double quiet_s = 0, flood_s = 0;
    for (auto _ : state) {
        // The flood pauses while the quiet batch runs, so both share the machine's load.
        kill(flooder, SIGSTOP);
        const auto flooded = [&] {
            kill(flooder, SIGCONT);
            return quiet.Batch();
        };
        if (!BatchesInTurn([&] { return quiet.Batch(); }, flooded, &quiet_s, &flood_s)) {
            state.SkipWithError("datagrams lost");
            break;
        }
    }
    kill(flooder, SIGKILL);
    waitpid(flooder, nullptr, 0);
    g_flood_ratio = flood_s > 0 ? quiet_s / flood_s : 0;
    state.counters["flooded_over_quiet"] = g_flood_ratio;
    state.counters["flooder_uid"] = getuid() == 0 ? 65534 : getuid();
}

// Holds UDP sockets, each bound, as another user (uid 65534, when run as root) would:
// spread over processes (each within its descriptor limit) and over loopback
// addresses (127.0.0.2 on), so that more than a port range's worth are bound. The
// processes, which stay until killed; *held the sockets bound in all.
constexpr int kHeldSockets = 50000;

// Holder number index binds count sockets on its own loopback address, 127.0.index+1.1,
// at ports from 20000 on, passing over ports that others hold there.
pid_t ForkHolder(int index, int count, int report) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
        _exit(1);
    }
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    int bound = 0;
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    for (int port = 20000; port < 65536 && bound < count && fd >= 0; ++port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(0x7F000001u + (static_cast<uint32_t>(index + 1) << 8));
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) continue;
        ++bound;
        fd = socket(AF_INET, SOCK_DGRAM, 0);
    }
    if (write(report, &bound, sizeof bound) != sizeof bound) _exit(1);
    for (int i = 0; i < 600; ++i) sleep(1);  // bounded: ten minutes at most
    _exit(0);
}

std::vector<pid_t> HoldSockets(int total, int* held) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const int per =
        std::max(1000, static_cast<int>(std::min<rlim_t>(limit.rlim_max, 1 << 20)) - 100);
    int report[2];
    std::vector<pid_t> holders;
    *held = 0;
    if (pipe(report) != 0) return holders;
    for (int first = 0, index = 0; first < total; first += per, ++index) {
        holders.push_back(ForkHolder(index, std::min(per, total - first), report[1]));
    }
    for (size_t i = 0; i < holders.size(); ++i) {
        int bound = 0;
        if (read(report[0], &bound, sizeof bound) == sizeof bound) *held += bound;
    }
    close(report[0]);
    close(report[1]);
    return holders;
}

void EndHolders(const std::vector<pid_t>& holders) {
    for (pid_t pid : holders) kill(pid, SIGKILL);
    for (pid_t pid : holders) waitpid(pid, nullptr, 0);
}

double g_held_ratio = 0;
int g_held_sockets = 0;

// Relayed datagrams per second while another user holds 50,000 UDP sockets, over the
// rate while nobody does: before the sockets are made and after they are gone, in
// equal parts, so that the load of a shared machine falls on both alike.
void BM_RelayBesideHeldSockets(benchmark::State& state) {
    SharedPortFanOut relay;
    if (!relay.ok()) {
        state.SkipWithError("cannot set up the shared port");
        return;
    }
    double none_s = 0, held_s = 0;
    long long batches = 0;
    auto run = [&](double* seconds, int n) {
        for (int i = 0; i < n; ++i) {
            const auto t0 = Clock::now();
            if (!relay.Batch()) return false;
            *seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        }
        return true;
    };
    for (auto _ : state) {
        constexpr int kTurn = 40;
        bool ok = run(&none_s, kTurn / 2);
        int held = 0;
        const std::vector<pid_t> holders = HoldSockets(kHeldSockets, &held);
        g_held_sockets = held;
        ok = ok && held >= kHeldSockets && run(&held_s, kTurn);
        EndHolders(holders);
        ok = ok && run(&none_s, kTurn / 2);
        if (!ok) {
            state.SkipWithError(held < kHeldSockets ? "cannot hold the sockets" : "datagrams lost");
            return;
        }
        batches += kTurn;
    }
    const double delivered = static_cast<double>(batches) * kBatch * kReceivers;
    state.counters["none_per_s"] = delivered / none_s;
    state.counters["held_per_s"] = delivered / held_s;
    state.counters["held_sockets"] = g_held_sockets;
    g_held_ratio = none_s / held_s;
    state.counters["ratio"] = g_held_ratio;
}

BENCHMARK(BM_FanOutToFour)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_RelayBesideHeldSockets)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OneDatagramLatency)->UseRealTime()->Iterations(20000);
BENCHMARK(BM_OneDatagramAfterPause)->UseRealTime()->Iterations(2000);
BENCHMARK(BM_OneDatagramToWaitingReceiver)->UseRealTime()->Iterations(20000);
BENCHMARK(BM_TakeoverAfterKill)->UseRealTime()->Iterations(20);
BENCHMARK(BM_FanOutUnderControlFlood)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    if (NVX_startup() != 0) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_throughput_ratio > 0) {
        std::printf("fan-out to %d receivers: shared port / direct = %.2f (target >= 1.20)\n",
                    kReceivers, g_throughput_ratio);
    }
    if (g_held_ratio > 0) {
        std::printf(
            "relayed datagrams per second with %d UDP sockets held by another user / with none "
            "= %.2f (target >= 0.80)\n",
            g_held_sockets, g_held_ratio);
    }
    if (g_relay_us > 0) {
        // The direct side here never waits: its datagram is queued when the send
        // returns, while the relayed one wakes its receiver.
        std::printf(
            "one datagram, median, sender receiving: direct %.1f us, shared port %.1f us, "
            "added %.1f us, shared port / direct = %.2f\n",
            g_direct_us, g_relay_us, g_relay_us - g_direct_us, g_relay_us / g_direct_us);
    }
    if (g_sparse_relay_us > 0) {
        // Any relay in another thread pays that thread's wake-up and the receiver's;
        // a plain recvfrom/sendto hop shows what one extra hop costs by itself.
        std::printf(
            "one datagram after a 1 ms pause, median, sender receiving: direct %.1f us, "
            "plain recvfrom/sendto hop %.1f us, shared port %.1f us; shared port / direct = "
            "%.2f, shared port / plain hop = %.2f\n",
            g_sparse_direct_us, g_sparse_hop_us, g_sparse_relay_us,
            g_sparse_relay_us / g_sparse_direct_us, g_sparse_relay_us / g_sparse_hop_us);
    }
    if (g_waiting_relay_us > 0) {
        std::printf(
            "one datagram, median, receiver waiting in its own thread: direct %.1f us, "
            "shared port %.1f us, added %.1f us, shared port / direct = %.2f "
            "(target <= 2.5)\n",
            g_waiting_direct_us, g_waiting_relay_us, g_waiting_relay_us - g_waiting_direct_us,
            g_waiting_relay_us / g_waiting_direct_us);
        std::printf(
            "  spread over blocks of %zu datagrams: %.2f-%.2f, median %.2f; %d processors usable, "
            "load %.1f (each relayed datagram wakes two threads, a direct one one: other work "
            "on the machine widens the spread)\n",
            kBlock, g_block_low, g_block_high, g_block_median, g_usable, g_load);
    }
    if (g_takeover_ms > 0) {
        std::printf(
            "SIGKILL of the owner to the first datagram through the next: median %.0f ms "
            "over 20 kills (bound 2000 ms)\n",
            g_takeover_ms);
    }
    if (g_flood_ratio > 0) {
        std::printf(
            "fan-out during a control flood by another user / without = %.2f "
            "(target >= 0.50)\n",
            g_flood_ratio);
    }
    NVX_cleanup();
    return 0;
}
