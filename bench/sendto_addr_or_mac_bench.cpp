// NVX_sendto_addrORmac to an ordinary address beside a plain sendto() of the same
// datagram on loopback: what the placeholder test and the destination copy cost.
// Prints how many times the plain call's time the library's send takes.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "nvx.h"
#include "ratio_reporter.h"

namespace {

const uint8_t kMac[6] = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
constexpr char kPayload[] = "0123456789abcdef0123456789abcdef";

// A receiving socket on loopback and a sending one; the receiver is drained now
// and then so that its queue never fills.
class LoopbackPair {
  public:
    LoopbackPair() {
        rx_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        tx_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        to_.sin_family = AF_INET;
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof to_;
        ok_ = rx_ >= 0 && tx_ >= 0 && bind(rx_, reinterpret_cast<sockaddr*>(&to_), len) == 0 &&
              getsockname(rx_, reinterpret_cast<sockaddr*>(&to_), &len) == 0;
    }
    ~LoopbackPair() {
        if (rx_ >= 0) close(rx_);
        if (tx_ >= 0) close(tx_);
    }
    bool ok() const { return ok_; }
    int tx() const { return tx_; }
    const sockaddr* to() const { return reinterpret_cast<const sockaddr*>(&to_); }
    void Drain() const {
        char buf[64];
        while (recv(rx_, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
    }

  private:
    int rx_ = -1;
    int tx_ = -1;
    sockaddr_in to_{};
    bool ok_ = false;
};

void BM_NvxSendToAddrOrMac(benchmark::State& state) {
    LoopbackPair pair;
    if (!pair.ok() || NVX_startup() != 0) {
        state.SkipWithError("set-up failed");
        return;
    }
    const auto s = static_cast<NVX_SOCKET>(pair.tx());
    int n = 0;
    for (auto _ : state) {
        const int sent = NVX_sendto_addrORmac(s, kPayload, sizeof kPayload - 1, 0, pair.to(),
                                              sizeof(sockaddr_in), kMac);
        if (sent != sizeof kPayload - 1) state.SkipWithError("send failed");
        if (++n % 64 == 0) pair.Drain();
    }
    NVX_cleanup();
}

void BM_PlainSendTo(benchmark::State& state) {
    LoopbackPair pair;
    if (!pair.ok()) {
        state.SkipWithError("set-up failed");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        const ssize_t sent = sendto(pair.tx(), kPayload, sizeof kPayload - 1, MSG_NOSIGNAL,
                                    pair.to(), sizeof(sockaddr_in));
        if (sent != sizeof kPayload - 1) state.SkipWithError("send failed");
        if (++n % 64 == 0) pair.Drain();
    }
}

BENCHMARK(BM_NvxSendToAddrOrMac);
BENCHMARK(BM_PlainSendTo);

void PrintRatio(const nvx::bench::RatioReporter& reporter) {
    const auto ratio = reporter.Ratio("BM_NvxSendToAddrOrMac", "BM_PlainSendTo");
    if (!ratio) return;
    std::printf("ratio NVX_sendto_addrORmac / sendto, ordinary address: %.2f (target <= 1.10)\n",
                *ratio);
}

}  // namespace

int main(int argc, char** argv) {
    return nvx::bench::RunAndPrintRatios(argc, argv, benchmark::ConsoleReporter::OO_Defaults,
                                         PrintRatio);
}
