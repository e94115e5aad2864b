// Where the service's time goes with a large block, step by step on the
// plan queue's path of a start-block command: reading the command (the
// socket frame, then its JSON text), the plan rule, the look at the plan,
// the size check, the state file (encoding and the atomic write), the push
// to the filter (encoding and its frame), the reply (encoding and its frame)
// and the status reply. range(0) is the number of hosts of the block.

#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "daemon/PlanRules.h"
#include "daemon/StateFile.h"
#include "daemon/StoredState.h"
#include "messages/DaemonCommandReply.h"
#include "messages/DaemonStatusSnapshot.h"
#include "messages/FilterPlanPush.h"
#include "messages/MessageJson.h"
#include "messages/PlanLimits.h"
#include "plan/PlanJson.h"
#include "plan/PlanText.h"
#include "platform/Calendar.h"
#include "platform/JsonText.h"
#include "platform/ipc/Envelope.h"

namespace {

using namespace kestrand;
namespace fs = std::filesystem;

PlannedBlock blockOf(std::int64_t count) {
    PlannedBlock block;
    block.id = Uuid::random();
    block.name = "Pasted list";
    block.start = Date::now();
    block.end = block.start.adding(3600);
    block.hosts.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        block.hosts.push_back((i % 2 == 0 ? "ads" : "track") + std::to_string(i) + ".example-network.com");
    }
    return block;
}

BlockPlan planOf(std::int64_t count) {
    BlockPlan plan;
    plan.blocks.push_back(blockOf(count));
    return plan;
}

void setItems(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * state.range(0)); }

void BM_ReadCommandFrame(benchmark::State& state) {
    const std::string text = messageText(toJson(blockOf(state.range(0)), DateForm::number));
    const std::string frame = ipc::Envelope::call(1, "startBlockWithBlock:reply:", ipc::Json::array({text})).encode();
    for (auto _ : state) benchmark::DoNotOptimize(ipc::Envelope::parse(frame));
    setItems(state);
}

void BM_ReadCommandText(benchmark::State& state) {
    const std::string text = messageText(toJson(blockOf(state.range(0)), DateForm::number));
    for (auto _ : state) {
        std::optional<std::vector<std::string>> hosts;
        PlannedBlock block = plannedBlockFromJson(parseMessage(text, "hosts", hosts), DateForm::number);
        if (hosts) block.hosts = std::move(*hosts);
        benchmark::DoNotOptimize(block);
    }
    setItems(state);
}

void BM_Rule(benchmark::State& state) {
    const PlannedBlock block = blockOf(state.range(0));
    const BlockPlan plan;
    for (auto _ : state) benchmark::DoNotOptimize(PlanRules::startBlock(block, plan, Date::now(), Calendar::current()));
    setItems(state);
}

// The size check of a changed plan: its text in both date forms.
void BM_CheckSize(benchmark::State& state) {
    const BlockPlan plan = planOf(state.range(0));
    for (auto _ : state) {
        const PlanTexts texts = planTexts(plan);
        benchmark::DoNotOptimize(PlanLimits::wireSize(texts.numbers, texts.texts));
    }
    setItems(state);
}

// What a look at the plan does with it besides saving and pushing: the
// running blocks, the lock check, the revision's comparison and copy.
void BM_LookAtPlan(benchmark::State& state) {
    StoredState stored;
    stored.plan = planOf(state.range(0));
    std::optional<BlockPlan> revised;
    for (auto _ : state) {
        const Date now = Date::now();
        const auto runs = [now](const PlannedBlock& block) { return block.runs(now); };
        std::erase_if(stored.plan.blocks, [&](const PlannedBlock& block) { return !runs(block); });
        benchmark::DoNotOptimize(std::any_of(stored.plan.blocks.begin(), stored.plan.blocks.end(), runs) ||
                                 !stored.plan.activeSchedules(now).empty());
        if (!revised || !(*revised == stored.plan)) revised = stored.plan;
        state.PauseTiming();
        revised.reset();
        state.ResumeTiming();
    }
    setItems(state);
}

// The plan's texts are written once per plan, in the size check; the
// steps below take them as written.
void BM_EncodeState(benchmark::State& state) {
    StoredState stored;
    stored.plan = planOf(state.range(0));
    const std::string text = planText(stored.plan, DateForm::number);
    for (auto _ : state) benchmark::DoNotOptimize(encodeState(stored, text));
    setItems(state);
}

void BM_SaveState(benchmark::State& state) {
    std::string pattern = (fs::temp_directory_path() / "kestrand-steps-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp fails");
    const fs::path folder = pattern;
    const StateFile file(folder / "state" / "state.json");
    StoredState stored;
    stored.plan = planOf(state.range(0));
    const std::string text = planText(stored.plan, DateForm::number);
    for (auto _ : state) file.saveText(encodeState(stored, text));
    setItems(state);
    fs::remove_all(folder);
}

void BM_EncodePush(benchmark::State& state) {
    const std::string plan = planText(planOf(state.range(0)), DateForm::number);
    for (auto _ : state) {
        std::string text = filterPlanPushText(plan, 1);
        benchmark::DoNotOptimize(
            ipc::Envelope::call(1, "updateWithPlan:reply:", ipc::Json::array({std::move(text)})).encode());
    }
    setItems(state);
}

void BM_EncodeReply(benchmark::State& state) {
    const std::string plan = planText(planOf(state.range(0)), DateForm::iso8601);
    const DaemonCommandReply reply{std::nullopt, std::nullopt, std::nullopt};
    for (auto _ : state) {
        std::string text = daemonCommandReplyText(reply, DateForm::iso8601, plan);
        benchmark::DoNotOptimize(ipc::Envelope::reply(1, ipc::Json::array({std::move(text)})).encode());
    }
    setItems(state);
}

// The status reply as the service writes it: the plan's text escaped once
// per plan (outside the loop), the status around it escaped on each read.
void BM_EncodeStatus(benchmark::State& state) {
    const std::string plan = planText(planOf(state.range(0)), DateForm::iso8601);
    const std::string quotedPlan = json_text::quoted(plan);
    const std::string_view escapedPlan = std::string_view(quotedPlan).substr(1, quotedPlan.size() - 2);
    const DaemonStatusSnapshot snapshot{"0.1", 1, Date::now(), std::nullopt, std::nullopt, std::nullopt,
                                        FilterHealth::enforcing};
    for (auto _ : state) {
        const StatusSnapshotAround around = daemonStatusSnapshotAround(snapshot, DateForm::iso8601);
        const std::string before = json_text::quoted(around.before);
        const std::string after = json_text::quoted(around.after);
        std::string res;
        res.reserve(escapedPlan.size() + before.size() + after.size() + 2);
        res += '[';
        res.append(before, 0, before.size() - 1);
        res += escapedPlan;
        res.append(after, 1);
        res += ']';
        benchmark::DoNotOptimize(ipc::Envelope::writtenReply(1, std::move(res)).encode());
    }
    setItems(state);
}

}  // namespace

#define KESTRAND_STEP(step) BENCHMARK(step)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3)
KESTRAND_STEP(BM_ReadCommandFrame);
KESTRAND_STEP(BM_ReadCommandText);
KESTRAND_STEP(BM_Rule);
KESTRAND_STEP(BM_CheckSize);
KESTRAND_STEP(BM_LookAtPlan);
KESTRAND_STEP(BM_EncodeState);
KESTRAND_STEP(BM_SaveState);
KESTRAND_STEP(BM_EncodePush);
KESTRAND_STEP(BM_EncodeReply);
KESTRAND_STEP(BM_EncodeStatus);
