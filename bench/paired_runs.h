// Paired, alternating runs of nvx and its baseline, for benchmarks whose figure must
// mean the same on any machine: both sides do the same number of operations in turn
// against the same peer, each pair's order alternates so neither side always runs
// first, and the result is the median of the per-pair ratios with their spread.
// A ratio is nvx's throughput over the baseline's (above 1: nvx is faster).
#pragma once

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace nvx::bench {

// One side of a pair: does n operations (and whatever must follow them for the
// work to count, a flush for instance).
using Side = std::function<void(int64_t n)>;

struct PairedOptions {
    int repetitions = 21;  // pairs measured after one warm-up pair
    double phase_ms = 40;  // about how long one side runs in one pair
};

struct PairedResult {
    double median = 0, low = 0, high = 0;  // of the per-pair ratios
    double nvx_ns = 0, base_ns = 0;        // median time per operation of each side
    int64_t ops = 0;                       // operations per side per pair
    int pairs = 0;
};

// Reads --repetitions=N and --phase-ms=M; leaves every other argument alone.
inline PairedOptions ParsePairedOptions(int argc, char** argv) {
    PairedOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--repetitions=", 14) == 0)
            options.repetitions = std::max(1, std::atoi(argv[i] + 14));
        else if (std::strncmp(argv[i], "--phase-ms=", 11) == 0)
            options.phase_ms = std::max(1.0, std::atof(argv[i] + 11));
    }
    return options;
}

inline double SecondsOf(const Side& side, int64_t n) {
    const auto start = std::chrono::steady_clock::now();
    side(n);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Grows the operation count on the baseline until one phase lasts phase_ms, then
// measures one warm-up pair and the repetitions.
inline PairedResult RunPaired(const Side& nvx, const Side& baseline, const PairedOptions& options) {
    int64_t n = 1000;
    for (;;) {
        const double s = SecondsOf(baseline, n);
        if (s * 1000 >= options.phase_ms || n >= (int64_t{1} << 40)) {
            n = std::max<int64_t>(
                1, static_cast<int64_t>(static_cast<double>(n) * options.phase_ms / 1000 / s));
            break;
        }
        n *= 4;
    }
    std::vector<double> ratios, nvx_ns, base_ns;
    for (int pair = -1; pair < options.repetitions; ++pair) {
        double tn, tb;
        if (pair % 2 == 0) {
            tn = SecondsOf(nvx, n);
            tb = SecondsOf(baseline, n);
        } else {
            tb = SecondsOf(baseline, n);
            tn = SecondsOf(nvx, n);
        }
        if (pair < 0) continue;  // the warm-up pair
        ratios.push_back(tb / tn);
        nvx_ns.push_back(tn * 1e9 / static_cast<double>(n));
        base_ns.push_back(tb * 1e9 / static_cast<double>(n));
    }
    PairedResult r;
    r.median = Median(ratios);
    r.low = *std::min_element(ratios.begin(), ratios.end());
    r.high = *std::max_element(ratios.begin(), ratios.end());
    r.nvx_ns = Median(nvx_ns);
    r.base_ns = Median(base_ns);
    r.ops = n;
    r.pairs = options.repetitions;
    return r;
}

// The machine's processors and those this run may use (taskset narrows the second).
inline void PrintMachine(const char* what) {
    cpu_set_t usable;
    CPU_ZERO(&usable);
    const int allowed = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : -1;
    std::printf("%s: %u cores online, %d usable by this run\n", what,
                std::thread::hardware_concurrency(), allowed);
}

inline void PrintPaired(const char* what, const PairedResult& r, double wanted) {
    std::printf(
        "ratio nvx/%s: %.2f median of %d pairs (spread %.2f-%.2f; %.1f ns vs %.1f ns per op, "
        "%lld ops per side) wanted >= %.1f\n",
        what, r.median, r.pairs, r.low, r.high, r.nvx_ns, r.base_ns, static_cast<long long>(r.ops),
        wanted);
    std::fflush(stdout);
}

}  // namespace nvx::bench
