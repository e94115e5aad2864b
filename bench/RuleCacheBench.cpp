// What a large blocked set costs the filter: how long a flow waits for its
// verdict while the cache takes a push of a new plan of range(0) hosts (the
// push rebuilds the blocked set and writes plan.json), and how much
// resident memory the cache holds with such a plan in force.

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "filter/RuleCache.h"
#include "platform/Log.h"

namespace {

using namespace kestrand;
namespace fs = std::filesystem;

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "kestrand-rule-cache-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp fails");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

BlockPlan planOf(std::int64_t count, const std::string& prefix) {
    PlannedBlock block;
    block.id = Uuid::random();
    block.name = "Pasted list";
    block.start = Date::now().adding(-60);
    block.hosts.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) block.hosts.push_back(prefix + std::to_string(i) + ".example-network.com");
    BlockPlan plan;
    plan.blocks.push_back(std::move(block));
    return plan;
}

double residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// Flows one after the other until `enough`; the longest verdict in µs.
template <typename Enough>
double longestVerdictWait(RuleCache& cache, Enough enough) {
    double longest = 0;
    while (!enough()) {
        const auto began = std::chrono::steady_clock::now();
        auto blocked = cache.blocked(ClockReading::current());
        benchmark::DoNotOptimize(blocked->matchingDomain("cdn.b17.example-network.com"));
        longest = std::max(longest,
                           std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began).count());
    }
    return longest;
}

// A flow keeps asking for its verdict while another plan of the same size
// is pushed; the longest single wait is the figure that matters.
void BM_VerdictWaitDuringRebuild(benchmark::State& state) {
    const auto previous = Log::setSink([](const LogRecord&) {});
    TempFolder folder;
    RuleCache cache(folder.path() / "kestrand-filter");
    const std::int64_t count = state.range(0);
    cache.update(FilterPlanPush{1, planOf(count, "a")}, ClockReading::current());
    double longestMicros = 0;
    double idleMicros = 0;
    double pushMillis = 0;
    std::int64_t revision = 2;
    for (auto _ : state) {
        state.PauseTiming();
        FilterPlanPush push{revision, planOf(count, revision % 2 == 0 ? "b" : "a")};
        ++revision;
        state.ResumeTiming();
        std::atomic<bool> done{false};
        const auto pushStart = std::chrono::steady_clock::now();
        std::thread pusher([&] {
            cache.update(push, ClockReading::current());
            pushMillis = std::max(pushMillis, std::chrono::duration<double, std::milli>(
                                                  std::chrono::steady_clock::now() - pushStart)
                                                  .count());
            done = true;
        });
        longestMicros = std::max(longestMicros, longestVerdictWait(cache, [&] { return done.load(); }));
        pusher.join();
        // The same flows with no push under way, as long as the push took:
        // what the machine's own scheduling costs.
        state.PauseTiming();
        const auto idleEnd = std::chrono::steady_clock::now() + (std::chrono::steady_clock::now() - pushStart);
        idleMicros = std::max(idleMicros, longestVerdictWait(cache, [&] {
                                  return std::chrono::steady_clock::now() >= idleEnd;
                              }));
        state.ResumeTiming();
    }
    state.counters["max_wait_us"] = longestMicros;
    state.counters["max_wait_idle_us"] = idleMicros;
    state.counters["push_ms"] = pushMillis;
    Log::setSink(previous);
}

// Resident memory of the process after the cache took a plan of range(0)
// hosts, less what it held before; the plan's own strings are part of it.
void BM_ResidentWithPlan(benchmark::State& state) {
    const auto previous = Log::setSink([](const LogRecord&) {});
    for (auto _ : state) {
        TempFolder folder;
        ::malloc_trim(0);
        const double before = residentBytes();
        {
            RuleCache cache(folder.path() / "kestrand-filter");
            cache.update(FilterPlanPush{1, planOf(state.range(0), "a")}, ClockReading::current());
            benchmark::DoNotOptimize(cache.blocked(ClockReading::current()));
            ::malloc_trim(0);
            const double after = residentBytes();
            state.counters["resident_mb"] = (after - before) / 1e6;
            state.counters["bytes_per_host"] = (after - before) / static_cast<double>(state.range(0));
        }
    }
    Log::setSink(previous);
}

}  // namespace

BENCHMARK(BM_VerdictWaitDuringRebuild)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ResidentWithPlan)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
