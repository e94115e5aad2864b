// Reading and writing a plan that holds 100,000 host entries, as the
// service does for every push and the filter for every plan copy.
#include <benchmark/benchmark.h>

#include <string>

#include "plan/PlanJson.h"

using namespace kestrand;

namespace {

// Builds one plan of 100 blocks with 1,000 hosts each, outside the timed loops, and times its way
// to JSON text and back. Encoding covers both building the document and dumping it; decoding
// covers parsing the text and filling the plan. The last benchmark parses beforehand, so its
// distance from the number form of BM_DecodePlan is roughly the cost of parsing.
BlockPlan hostHeavyPlan() {
    BlockPlan plan;
    for (int i = 0; i < 100; ++i) {
        PlannedBlock block;
        block.id = Uuid::random();
        block.name = "Block " + std::to_string(i);
        block.start = Date{731746800.25 + i};
        block.end = Date{731833200.5 + i};
        block.listIDs = {Uuid::random()};
        for (int h = 0; h < 1000; ++h) {
            // The block number keeps names distinct across blocks: block 2, host 5 gives site2005,
            // and the last is site99999.
            block.hosts.push_back("site" + std::to_string(i * 1000 + h) + ".example.com");
        }
        plan.blocks.push_back(std::move(block));
    }
    return plan;
}

void BM_EncodePlan(benchmark::State& state) {
    // Benchmark arguments are integers, so the registration casts the DateForm to int and this
    // turns it back.
    const auto form = static_cast<DateForm>(state.range(0));
    const BlockPlan plan = hostHeavyPlan();
    for (auto _ : state) {
        std::string text = toJson(plan, form).dump();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_EncodePlan)
    ->Arg(static_cast<int>(DateForm::number))
    ->Arg(static_cast<int>(DateForm::iso8601))
    ->Unit(benchmark::kMillisecond);

void BM_DecodePlan(benchmark::State& state) {
    const auto form = static_cast<DateForm>(state.range(0));
    // Written in the same form that the loop reads, since the decoder is told the form and must be
    // given matching text.
    const std::string text = toJson(hostHeavyPlan(), form).dump();
    for (auto _ : state) {
        BlockPlan plan = blockPlanFromJson(nlohmann::json::parse(text), form);
        benchmark::DoNotOptimize(plan);
    }
    // Counts the JSON text's length, which can differ between the two date forms, so compare times
    // as well as rates.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DecodePlan)
    ->Arg(static_cast<int>(DateForm::number))
    ->Arg(static_cast<int>(DateForm::iso8601))
    ->Unit(benchmark::kMillisecond);

// Decoding alone, from an already parsed document.
void BM_DecodeParsedPlan(benchmark::State& state) {
    // Dumping and parsing again gives the decoder a document as the parser builds it, not the one
    // toJson put together.
    const nlohmann::json parsed = nlohmann::json::parse(toJson(hostHeavyPlan(), DateForm::number).dump());
    for (auto _ : state) {
        BlockPlan plan = blockPlanFromJson(parsed, DateForm::number);
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_DecodeParsedPlan)->Unit(benchmark::kMillisecond);

}  // namespace
