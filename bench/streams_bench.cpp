// Socket streams beside C stdio with the same buffer size: 100-byte records with
// fwrite, lines with fgets, and a typical formatted line with fprintf.
//
// Both sides work on one and the same loopback connection per direction (the stdio
// stream on a duplicate of the socket), so one peer thread reads, or writes, for
// both in the same way. They take turns (paired_runs.h): every pair does the same
// number of operations on each side, a writer's turn ends with its flush, and the
// printed figure is the median of the pairs' throughput ratios with their spread.
//
//   streams_bench [--repetitions=N] [--phase-ms=M]
//   taskset -c 0,1 streams_bench        (the same on two cores)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frame/alloc.h"
#include "nvx.h"
#include "paired_runs.h"

namespace {

using nvx::bench::RunPaired;

constexpr int kBufferSize = 64 * 1024;
constexpr char kLineFormat[] = "%s %d %08x %.3f\n";

// A connected loopback pair: near is measured, far is served by the peer thread.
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
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (listener >= 0) ::close(listener);
        return p;
    }
    p.near = ::socket(AF_INET, SOCK_STREAM, 0);
    if (p.near >= 0 && ::connect(p.near, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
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

// One connection with its peer thread, an nvx stream context on the socket and a
// stdio stream on a duplicate of it, both with kBufferSize bytes of buffer.
class Connection {
  public:
    explicit Connection(void (*peer)(int)) : pair_(Connect()) {
        if (pair_.far < 0) return;
        peer_ = std::thread(peer, pair_.far);
        if (NVXS_Open(static_cast<NVX_SOCKET>(pair_.near), kBufferSize, kBufferSize, &context_,
                      &read_, &write_, nullptr) != 0)
            return;
        file_ = ::fdopen(::dup(pair_.near), peer == Discard ? "w" : "r");
        // glibc ignores the size when it is given no buffer and keeps its own 4 KB one
        // for a socket: the stdio stream gets a buffer of the same size as nvx's.
        if (file_) std::setvbuf(file_, file_buffer_.data(), _IOFBF, file_buffer_.size());
    }
    ~Connection() {
        if (context_) NVXS_Finish(&context_);
        if (file_) std::fclose(file_);
        // Closing the near end with data unread resets the connection, which ends the
        // peer even while it is blocked in a send.
        if (pair_.near >= 0) ::close(pair_.near);
        if (peer_.joinable()) peer_.join();
        if (pair_.far >= 0) ::close(pair_.far);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return file_ != nullptr; }
    SocketStream* read_stream() const { return read_; }
    SocketStream* write_stream() const { return write_; }
    FILE* file() const { return file_; }

  private:
    Pair pair_;
    std::thread peer_;
    StreamContext* context_ = nullptr;
    SocketStream* read_ = nullptr;
    SocketStream* write_ = nullptr;
    std::vector<char> file_buffer_ = std::vector<char>(kBufferSize);
    FILE* file_ = nullptr;
};

// Allocations made by nvx's turns, per operation; the streams should make none.
struct AllocationTally {
    long count = 0;
    int64_t ops = 0;
    void Add(long before, int64_t n) {
        count += nvx::testing::AllocationCount() - before;
        ops += n;
    }
    void Print(const char* what) const {
        std::printf("  nvx %s: %.3f allocations per op\n", what,
                    ops ? static_cast<double>(count) / static_cast<double>(ops) : 0.0);
    }
};

void Fwrite(const Connection& c, const nvx::bench::PairedOptions& options) {
    char record[100];
    std::memset(record, 'r', sizeof record);
    AllocationTally tally;
    auto nvx = [&](int64_t n) {
        SocketStream* out = c.write_stream();
        long before = nvx::testing::AllocationCount();
        for (int64_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(NVXS_fwrite(record, sizeof record, 1, out));
        NVXS_fflush(out);
        tally.Add(before, n);
    };
    auto stdio = [&](int64_t n) {
        FILE* out = c.file();
        for (int64_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(std::fwrite(record, sizeof record, 1, out));
        std::fflush(out);
    };
    nvx::bench::PrintPaired("stdio fwrite of 100-byte records", RunPaired(nvx, stdio, options),
                            1.0);
    tally.Print("fwrite");
}

void Fgets(const Connection& c, const nvx::bench::PairedOptions& options) {
    char line[256];
    AllocationTally tally;
    auto nvx = [&](int64_t n) {
        SocketStream* in = c.read_stream();
        long before = nvx::testing::AllocationCount();
        for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(NVXS_fgets(line, sizeof line, in));
        tally.Add(before, n);
    };
    auto stdio = [&](int64_t n) {
        FILE* in = c.file();
        for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(std::fgets(line, sizeof line, in));
    };
    nvx::bench::PrintPaired("stdio fgets of lines", RunPaired(nvx, stdio, options), 1.0);
    tally.Print("fgets");
}

void Fprintf(const Connection& c, const nvx::bench::PairedOptions& options) {
    AllocationTally tally;
    // Both sides format the same values: each turn starts from the same number.
    auto nvx = [&](int64_t n) {
        SocketStream* out = c.write_stream();
        long before = nvx::testing::AllocationCount();
        for (int64_t k = 0; k < n; ++k) {
            const int i = static_cast<int>(k);
            benchmark::DoNotOptimize(
                NVXS_fprintf(out, kLineFormat, "status", i, static_cast<unsigned>(i), i * 0.001));
        }
        NVXS_fflush(out);
        tally.Add(before, n);
    };
    auto stdio = [&](int64_t n) {
        FILE* out = c.file();
        for (int64_t k = 0; k < n; ++k) {
            const int i = static_cast<int>(k);
            benchmark::DoNotOptimize(
                std::fprintf(out, kLineFormat, "status", i, static_cast<unsigned>(i), i * 0.001));
        }
        std::fflush(out);
    };
    nvx::bench::PrintPaired("stdio fprintf \"%s %d %08x %.3f\\n\"", RunPaired(nvx, stdio, options),
                            0.8);
    tally.Print("fprintf");
}

}  // namespace

int main(int argc, char** argv) {
    const nvx::bench::PairedOptions options = nvx::bench::ParsePairedOptions(argc, argv);
    nvx::bench::PrintMachine("streams_bench");
    if (NVX_startup() != 0) return 1;
    int rc = 0;
    {
        Connection writing(Discard);
        Connection reading(Produce);
        if (writing.ok() && reading.ok()) {
            Fwrite(writing, options);
            Fgets(reading, options);
            Fprintf(writing, options);
        } else {
            std::fprintf(stderr, "streams_bench: could not set up the loopback connections\n");
            rc = 1;
        }
    }
    NVX_cleanup();
    return rc;
}
