// How host matching scales with the number of blocked entries: the filter
// matches every new flow, and rebuilds the matcher whenever the blocked set
// is recomputed.

#include <benchmark/benchmark.h>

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

void BM_Construct(benchmark::State& state) {
    const std::vector<std::string> hosts = entries(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(HostMatcher(hosts));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_MatchAsciiHit)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_MatchAsciiMiss)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_MatchEncodedHit)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_MatchUnicodeMiss)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Construct)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
