// A host-cache hit with 10, 1,000 and 10,000 live entries, beside a plain hash-map
// look-up of the same names over a map of the same size. The cache must not slow
// down as it grows: the final lines print hit@N / hit@10 and hit@N / map@N.
#include <benchmark/benchmark.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/platform.h"
#include "nvx.h"

namespace {

constexpr int kQueried = 16;  // names asked in turn, spread over the population
const int kSizes[] = {10, 1000, 10000};

std::string DeviceName(int i) {
    return "device-" + std::to_string(i) + ".lab.example";
}

// Answers every name "device-<i>.lab.example" with the address 10.x.y.z = i.
hostent* FakeByName(const char* name) {
    thread_local hostent h;
    thread_local char official[64];
    thread_local uint32_t addr;
    thread_local char* list[2];
    int i = 0;
    if (std::sscanf(name, "device-%d.lab.example", &i) != 1) return nullptr;
    std::snprintf(official, sizeof official, "%s", name);
    addr = 0x0A000000u + static_cast<uint32_t>(i);
    list[0] = reinterpret_cast<char*>(&addr);
    list[1] = nullptr;
    h = hostent{};
    h.h_name = official;
    h.h_addrtype = AF_INET;
    h.h_length = 4;
    h.h_addr_list = list;
    return &h;
}

int64_t FixedCalendar() {
    return 1'700'000'000;
}

std::vector<std::string> QueriedNames(int population) {
    std::vector<std::string> names;
    for (int k = 0; k < kQueried; ++k) names.push_back(DeviceName(k * population / kQueried));
    return names;
}

// An empty cache filled with population entries.
void FillCache(int population) {
    NVX_cleanup();
    if (NVX_startup() != 0) std::abort();
    for (int i = 0; i < population; ++i) {
        uint32_t addr;
        if (NVX_HostCacheRetrieval(nullptr, DeviceName(i).c_str(), nullptr, 0, &addr) != 0) {
            std::abort();
        }
    }
}

void BM_CacheHit(benchmark::State& state) {
    const int population = static_cast<int>(state.range(0));
    FillCache(population);
    const std::vector<std::string> names = QueriedNames(population);
    size_t k = 0;
    for (auto _ : state) {
        uint32_t addr = 0;
        int r = NVX_HostCacheRetrieval(nullptr, names[k++ % kQueried].c_str(), nullptr, 0, &addr);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(addr);
    }
}

void BM_HashMapHit(benchmark::State& state) {
    const int population = static_cast<int>(state.range(0));
    std::unordered_map<std::string, uint32_t> map;
    for (int i = 0; i < population; ++i) map.emplace(DeviceName(i), static_cast<uint32_t>(i));
    const std::vector<std::string> names = QueriedNames(population);
    size_t k = 0;
    for (auto _ : state) {
        auto it = map.find(names[k++ % kQueried]);
        benchmark::DoNotOptimize(it->second);
    }
}

BENCHMARK(BM_CacheHit)->Arg(10)->Arg(1000)->Arg(10000);
BENCHMARK(BM_HashMapHit)->Arg(10)->Arg(1000)->Arg(10000);

// Keeps each run's time per iteration for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}  // plain text, also in CI logs
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        const double base = Time("BM_CacheHit/10");
        for (int n : kSizes) {
            const double hit = Time("BM_CacheHit/" + std::to_string(n));
            const double map = Time("BM_HashMapHit/" + std::to_string(n));
            if (base <= 0 || map <= 0 || hit <= 0) continue;
            std::printf("ratio cache hit at %5d entries / at 10: %.2f (target <= 2.00)\n", n,
                        hit / base);
            std::printf("ratio cache hit at %5d entries / hash map: %.2f (target <= 5.00)\n", n,
                        hit / map);
        }
    }

  private:
    double Time(const std::string& name) const {
        auto it = times_.find(name);
        return it == times_.end() ? 0 : it->second;
    }
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    nvx::os::seams::SetHostByName(FakeByName);
    nvx::os::seams::SetCalendarClock(FixedCalendar);
    setenv("NVX_REGISTRY_FILE", "/nonexistent/nvx-bench-registry.ini", 1);
    if (NVX_startup() != 0) return 1;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    NVX_cleanup();
    benchmark::Shutdown();
    return 0;
}
