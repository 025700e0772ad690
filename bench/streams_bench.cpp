// Socket streams beside C stdio on an identical loopback connection, with the same
// buffer size on both sides, in one run: 100-byte records with fwrite, lines with
// fgets, and a typical formatted line with fprintf. Prints nvx / stdio throughput.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "frame/alloc.h"
#include "nvx.h"

namespace {

constexpr int kBufferSize = 64 * 1024;
constexpr char kLineFormat[] = "%s %d %08x %.3f\n";

// A connected loopback pair: near is measured, far is served by a helper thread.
struct Pair {
    int near = -1;
    int far = -1;
};

Pair Connect() {
    Pair p;
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    p.near = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(p.near, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    p.far = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    return p;
}

// Reads and drops whatever arrives until the connection ends.
void Discard(int fd) {
    std::vector<char> buf(1 << 20);
    while (::recv(fd, buf.data(), buf.size(), 0) > 0) {
    }
}

// Sends text lines without end until the connection fails.
void Produce(int fd) {
    std::string block;
    for (int i = 0; block.size() < (1u << 20); ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "status %d %08x %.3f\n", i, i * 7u, i * 0.001);
        block += line;
    }
    for (;;) {
        if (::send(fd, block.data(), block.size(), MSG_NOSIGNAL) <= 0) return;
    }
}

// One connection driven through nvx streams and one through stdio, with their helpers.
class Setup {
  public:
    explicit Setup(void (*serve)(int)) {
        nvx_ = Connect();
        stdio_ = Connect();
        helpers_.emplace_back(serve, nvx_.far);
        helpers_.emplace_back(serve, stdio_.far);
        NVXS_Open(static_cast<NVX_SOCKET>(nvx_.near), kBufferSize, kBufferSize, &context_, &read_,
                  &write_, nullptr);
        in_ = ::fdopen(::dup(stdio_.near), "r");
        out_ = ::fdopen(::dup(stdio_.near), "w");
        std::setvbuf(in_, nullptr, _IOFBF, kBufferSize);
        std::setvbuf(out_, nullptr, _IOFBF, kBufferSize);
    }
    ~Setup() {
        NVXS_Finish(&context_);
        std::fclose(out_);
        std::fclose(in_);
        // Closing the near ends with data unread resets the connections, which ends
        // a helper even while it is blocked in a send.
        for (Pair* p : {&nvx_, &stdio_}) ::close(p->near);
        for (std::thread& t : helpers_) t.join();
        for (Pair* p : {&nvx_, &stdio_}) ::close(p->far);
    }
    SocketStream* read_stream() const { return read_; }
    SocketStream* write_stream() const { return write_; }
    FILE* in() const { return in_; }
    FILE* out() const { return out_; }

  private:
    Pair nvx_, stdio_;
    std::vector<std::thread> helpers_;
    StreamContext* context_ = nullptr;
    SocketStream* read_ = nullptr;
    SocketStream* write_ = nullptr;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
};

Setup* g_writing = nullptr;
Setup* g_reading = nullptr;

void Allocations(benchmark::State& state, long before) {
    state.counters["allocs/op"] =
        benchmark::Counter(static_cast<double>(nvx::testing::AllocationCount() - before),
                           benchmark::Counter::kAvgIterations);
}

void BM_NvxFwrite(benchmark::State& state) {
    char record[100];
    std::memset(record, 'r', sizeof record);
    SocketStream* out = g_writing->write_stream();
    long before = nvx::testing::AllocationCount();
    for (auto _ : state) benchmark::DoNotOptimize(NVXS_fwrite(record, sizeof record, 1, out));
    state.SetBytesProcessed(state.iterations() * 100);
    Allocations(state, before);
}

void BM_StdioFwrite(benchmark::State& state) {
    char record[100];
    std::memset(record, 'r', sizeof record);
    FILE* out = g_writing->out();
    for (auto _ : state) benchmark::DoNotOptimize(std::fwrite(record, sizeof record, 1, out));
    state.SetBytesProcessed(state.iterations() * 100);
}

void BM_NvxFgets(benchmark::State& state) {
    char line[256];
    SocketStream* in = g_reading->read_stream();
    long before = nvx::testing::AllocationCount();
    for (auto _ : state) benchmark::DoNotOptimize(NVXS_fgets(line, sizeof line, in));
    state.SetItemsProcessed(state.iterations());
    Allocations(state, before);
}

void BM_StdioFgets(benchmark::State& state) {
    char line[256];
    FILE* in = g_reading->in();
    for (auto _ : state) benchmark::DoNotOptimize(std::fgets(line, sizeof line, in));
    state.SetItemsProcessed(state.iterations());
}

void BM_NvxFprintf(benchmark::State& state) {
    SocketStream* out = g_writing->write_stream();
    int i = 0;
    long before = nvx::testing::AllocationCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            NVXS_fprintf(out, kLineFormat, "status", i, static_cast<unsigned>(i), i * 0.001));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    Allocations(state, before);
}

void BM_StdioFprintf(benchmark::State& state) {
    FILE* out = g_writing->out();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            std::fprintf(out, kLineFormat, "status", i, static_cast<unsigned>(i), i * 0.001));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_NvxFwrite);
BENCHMARK(BM_StdioFwrite);
BENCHMARK(BM_NvxFgets);
BENCHMARK(BM_StdioFgets);
BENCHMARK(BM_NvxFprintf);
BENCHMARK(BM_StdioFprintf);

// Keeps the time per operation of every run, to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations > 0)
                seconds_per_op_[run.benchmark_name()] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        struct Pairing {
            const char *what, *nvx, *stdio;
            double wanted;
        };
        for (Pairing p :
             {Pairing{"fwrite 100-byte records", "BM_NvxFwrite", "BM_StdioFwrite", 1.0},
              Pairing{"fgets lines", "BM_NvxFgets", "BM_StdioFgets", 0.8},
              Pairing{"fprintf \"%s %d %08x %.3f\\n\"", "BM_NvxFprintf", "BM_StdioFprintf", 0.5}}) {
            auto n = seconds_per_op_.find(p.nvx);
            auto s = seconds_per_op_.find(p.stdio);
            if (n == seconds_per_op_.end() || s == seconds_per_op_.end()) continue;
            double ratio = s->second / n->second;
            std::printf("ratio nvx/stdio throughput, %s: %.2f (wanted >= %.1f)\n", p.what, ratio,
                        p.wanted);
        }
    }

  private:
    std::map<std::string, double> seconds_per_op_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (NVX_startup() != 0) return 1;
    {
        Setup writing(Discard);
        Setup reading(Produce);
        g_writing = &writing;
        g_reading = &reading;
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.PrintRatios();
        std::fflush(stdout);
        g_writing = g_reading = nullptr;
    }
    NVX_cleanup();
    return 0;
}
