// NVX_select over ready UDP sockets beside a plain poll() of the same sockets.
// Prints, per socket count, how many times the plain call's time NVX_select takes.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "nvx.h"
#include "ratio_reporter.h"

namespace {

// N bound UDP sockets on loopback, each holding one datagram, so all are readable.
class ReadySockets {
  public:
    // Binding with port 0 lets the kernel choose a free port; getsockname() then writes that port
    // into addr, so the socket can send the datagram to itself. One failed step marks the whole
    // set as not ok.
    explicit ReadySockets(int n) {
        for (int i = 0; i < n; ++i) {
            int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof addr;
            if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
                getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
                sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&addr), len) != 1) {
                ok_ = false;
            }
            // Stored even after a failed step, so that the destructor closes whatever was opened.
            fds_.push_back(fd);
        }
    }
    ~ReadySockets() {
        for (int fd : fds_) close(fd);
    }
    bool ok() const { return ok_; }
    const std::vector<int>& fds() const { return fds_; }

  private:
    std::vector<int> fds_;
    bool ok_ = true;
};

void BM_NvxSelect(benchmark::State& state) {
    ReadySockets sockets(static_cast<int>(state.range(0)));
    // The library is started only once the sockets are ready, so neither early return leaves a
    // started library without its NVX_cleanup().
    if (!sockets.ok() || NVX_startup() != 0) {
        state.SkipWithError("set-up failed");
        return;
    }
    NVX_fd_set all;
    NVX_FD_ZERO(&all);
    for (int fd : sockets.fds()) NVX_FD_SET(static_cast<NVX_SOCKET>(fd), &all);
    timeval zero{0, 0};
    for (auto _ : state) {
        // A select call writes its result into the set it is given, so each pass starts from a
        // fresh copy; the copy is part of the measured time.
        NVX_fd_set rd = all;
        int ready = NVX_select(0, &rd, nullptr, nullptr, &zero);
        // Nothing reads the datagrams, so the sockets stay readable and each pass must count all
        // of them, e.g. 16 for Arg(16).
        if (ready != state.range(0)) state.SkipWithError("not all sockets ready");
        benchmark::DoNotOptimize(rd);
    }
    NVX_cleanup();
}

void BM_PlainPoll(benchmark::State& state) {
    ReadySockets sockets(static_cast<int>(state.range(0)));
    if (!sockets.ok()) {
        state.SkipWithError("set-up failed");
        return;
    }
    std::vector<pollfd> fds;
    // poll() writes only revents, so this array serves each pass without a copy.
    for (int fd : sockets.fds()) fds.push_back({fd, POLLIN, 0});
    for (auto _ : state) {
        int ready = poll(fds.data(), fds.size(), 0);
        if (ready != state.range(0)) state.SkipWithError("not all sockets ready");
        benchmark::DoNotOptimize(fds.data());
    }
}

// Each size beside its baseline, so that both see the same machine load.
BENCHMARK(BM_NvxSelect)->Arg(1);
BENCHMARK(BM_PlainPoll)->Arg(1);
// The argument becomes state.range(0) and the name's suffix, here "/16", by which PrintRatios
// finds the run; a new size must be added there too.
BENCHMARK(BM_NvxSelect)->Arg(16);
BENCHMARK(BM_PlainPoll)->Arg(16);
BENCHMARK(BM_NvxSelect)->Arg(64);
BENCHMARK(BM_PlainPoll)->Arg(64);

void PrintRatios(const nvx::bench::RatioReporter& reporter) {
    for (const char* n : {"1", "16", "64"}) {
        const auto ratio =
            reporter.Ratio(std::string("BM_NvxSelect/") + n, std::string("BM_PlainPoll/") + n);
        // A pair without a ratio prints no line.
        if (!ratio) continue;
        std::printf("ratio NVX_select / poll, %2s sockets: %.2f (target <= 1.50)\n", n, *ratio);
    }
}

}  // namespace

// OO_Tabular without OO_Color keeps colour codes out of the output.
int main(int argc, char** argv) {
    // Plain text, also in CI logs.
    return nvx::bench::RunAndPrintRatios(argc, argv, benchmark::ConsoleReporter::OO_Tabular,
                                         PrintRatios);
}
