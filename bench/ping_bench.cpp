// NVX_ping of 127.0.0.1 (the ICMP probe: method look-ups, address filling, drain,
// send, wait, receive, close) beside a minimal probe written with the plain socket
// calls (open a raw socket, send one echo request, wait, receive, close), in the
// same run. Prints the ratio of the median wall times. Raw sockets need root.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "nvx.h"

namespace {

constexpr int kRepetitions = 15;

uint16_t Checksum(const uint8_t* p, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2) sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
    if (n % 2) sum += static_cast<uint32_t>(p[n - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

uint32_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// One echo request to 127.0.0.1 and the first datagram back from it: 0, or -1.
int PlainProbe(uint16_t id) {
    const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) return -1;
    uint8_t req[12] = {8,
                       0,
                       0,
                       0,
                       static_cast<uint8_t>(id >> 8),
                       static_cast<uint8_t>(id),
                       static_cast<uint8_t>(id >> 8),
                       static_cast<uint8_t>(id)};
    const uint32_t tick = NowMs();
    std::memcpy(req + 8, &tick, 4);
    const uint16_t sum = Checksum(req, sizeof req);
    req[2] = static_cast<uint8_t>(sum >> 8);
    req[3] = static_cast<uint8_t>(sum);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int result = -1;
    if (sendto(fd, req, sizeof req, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
        static_cast<ssize_t>(sizeof req)) {
        // The echo reply from 127.0.0.1; on loopback the socket also sees its own
        // request, which is no answer.
        for (int seen = 0; result != 0 && seen < 8; ++seen) {
            pollfd p{fd, POLLIN, 0};
            uint8_t buf[1024];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            if (poll(&p, 1, 1000) != 1) break;
            const ssize_t n =
                recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 28) break;
            const size_t header = static_cast<size_t>(buf[0] & 0x0F) * 4;
            if (from.sin_addr.s_addr == to.sin_addr.s_addr && buf[header] == 0) result = 0;
        }
    }
    close(fd);
    return result;
}

void BM_NvxPing(benchmark::State& state) {
    if (NVX_startup() != 0) {
        state.SkipWithError("start-up failed");
        return;
    }
    for (auto _ : state) {
        uint32_t elapsed = 0;
        if (NVX_ping("127.0.0.1", nullptr, 1, 1000, &elapsed) != 0) {
            state.SkipWithError("no answer");
            break;
        }
        benchmark::DoNotOptimize(elapsed);
    }
    NVX_cleanup();
}

void BM_PlainRawProbe(benchmark::State& state) {
    uint16_t id = 0x4000;
    for (auto _ : state) {
        if (PlainProbe(++id) != 0) {
            state.SkipWithError("no answer");
            break;
        }
    }
}

// Wall time: most of a probe is spent waiting in the kernel.
BENCHMARK(BM_NvxPing)->UseRealTime()->Repetitions(kRepetitions);
BENCHMARK(BM_PlainRawProbe)->UseRealTime()->Repetitions(kRepetitions);

class MedianReporter : public benchmark::ConsoleReporter {
  public:
    MedianReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Aggregate ||
                run.aggregate_name != "median")
                continue;
            medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    void PrintRatio() const {
        auto nvx = medians_.find("BM_NvxPing");
        auto base = medians_.find("BM_PlainRawProbe");
        if (nvx == medians_.end() || base == medians_.end() || base->second <= 0) return;
        std::printf(
            "ratio of medians NVX_ping / plain raw-socket probe, 127.0.0.1: %.2f "
            "(target <= 1.10)\n",
            nvx->second / base->second);
    }

  private:
    std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    if (geteuid() != 0) {
        std::printf("ping_bench: skipped, raw ICMP sockets need root\n");
        return 0;
    }
    // Repetitions of the two run in random order, so that both see the same load.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio();
    benchmark::Shutdown();
    return 0;
}
