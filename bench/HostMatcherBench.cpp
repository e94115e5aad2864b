// How host matching scales with the number of blocked entries: the filter
// matches every new flow, and rebuilds the matcher whenever the blocked set
// is recomputed.

#include <malloc.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "plan/HostMatcher.h"

using kestrand::HostMatcher;

namespace {

std::vector<std::string> entries(std::int64_t count) {
    std::vector<std::string> hosts;
    hosts.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        // Mixed forms, as users' lists hold them.
        switch (i % 4) {
        case 0: hosts.push_back("site" + std::to_string(i) + ".example.com"); break;
        case 1: hosts.push_back("www.Site" + std::to_string(i) + ".example.org"); break;
        case 2: hosts.push_back("shop" + std::to_string(i) + ".co.uk."); break;
        default: hosts.push_back("b\u00FCcher" + std::to_string(i) + ".de"); break;
        }
    }
    return hosts;
}

// ASCII entries in the forms pasted public lists hold: what the filter
// builds from most of the time.
std::vector<std::string> asciiEntries(std::int64_t count) {
    std::vector<std::string> hosts;
    hosts.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        switch (i % 4) {
        case 0: hosts.push_back("site" + std::to_string(i) + ".example.com"); break;
        case 1: hosts.push_back("www.Site" + std::to_string(i) + ".example.org"); break;
        case 2: hosts.push_back("shop" + std::to_string(i) + ".co.uk."); break;
        default: hosts.push_back("ads.tracker" + std::to_string(i) + ".net"); break;
        }
    }
    return hosts;
}

const HostMatcher& matcherOf(std::int64_t count) {
    static std::map<std::int64_t, HostMatcher> built;
    auto it = built.find(count);
    if (it == built.end()) it = built.emplace(count, HostMatcher(entries(count))).first;
    return it->second;
}

void matchHost(benchmark::State& state, const std::string& host) {
    const HostMatcher& matcher = matcherOf(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(matcher.matchingDomain(host));
}

void BM_MatchAsciiHit(benchmark::State& state) { matchHost(state, "cdn.assets.site0.example.com"); }
void BM_MatchAsciiMiss(benchmark::State& state) { matchHost(state, "cdn.assets.static.unlisted.example.net"); }
void BM_MatchEncodedHit(benchmark::State& state) { matchHost(state, "www.xn--bcher3-3ya.de"); }
void BM_MatchUnicodeMiss(benchmark::State& state) { matchHost(state, "m.b\u00FCcherei.example"); }

void construct(benchmark::State& state, const std::vector<std::string>& hosts) {
    for (auto _ : state) benchmark::DoNotOptimize(HostMatcher(hosts));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Construct(benchmark::State& state) { construct(state, asciiEntries(state.range(0))); }
// A quarter of the entries are international names, which go through the
// full conversion.
void BM_ConstructMixed(benchmark::State& state) { construct(state, entries(state.range(0))); }

double residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// What a built matcher keeps resident per entry (the list it was built
// from is not counted).
void BM_ResidentPerHost(benchmark::State& state) {
    const std::vector<std::string> hosts = asciiEntries(state.range(0));
    for (auto _ : state) {
        ::malloc_trim(0);
        const double before = residentBytes();
        const HostMatcher matcher(hosts);
        ::malloc_trim(0);
        state.counters["bytes_per_host"] = (residentBytes() - before) / static_cast<double>(state.range(0));
        benchmark::DoNotOptimize(matcher.size());
    }
}

}  // namespace

BENCHMARK(BM_MatchAsciiHit)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_MatchAsciiMiss)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_MatchEncodedHit)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_MatchUnicodeMiss)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Construct)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConstructMixed)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResidentPerHost)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
