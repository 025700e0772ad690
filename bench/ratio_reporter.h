// What the benchmark programs share around their measurements: a console reporter
// that keeps each run's CPU time per iteration, and a main that runs the benchmarks
// and then prints nvx's time as a multiple of its baseline's.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nvx::bench {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
        }
    }
    // nvx's time over the baseline's; nothing when either did not run cleanly or the
    // baseline took no time.
    std::optional<double> Ratio(const std::string& nvx, const std::string& baseline) const {
        const auto n = times_.find(nvx);
        const auto b = times_.find(baseline);
        if (n == times_.end() || b == times_.end() || b->second <= 0) return std::nullopt;
        return n->second / b->second;
    }

  private:
    std::map<std::string, double> times_;
};

// The program's main: runs the benchmarks the command line selects, then
// print_ratios(reporter).
template <typename PrintRatios>
int RunAndPrintRatios(int argc, char** argv, benchmark::ConsoleReporter::OutputOptions options,
                      PrintRatios print_ratios) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(static_cast<const RatioReporter&>(reporter));
    benchmark::Shutdown();
    return 0;
}

}  // namespace nvx::bench
