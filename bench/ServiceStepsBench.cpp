// Where the service's time goes with a large block, step by step on the
// plan queue's path of a start-block command: reading the command (the
// socket frame, then its JSON text), the plan rule, the look at the plan,
// the size check, the state file (encoding and the atomic write), the push
// to the filter (encoding and its frame), the reply (encoding and its frame)
// and the status reply; then the app reading the reply. range(0) is the
// number of hosts of the block.

#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "daemon/LargeBuffers.h"
#include "daemon/PlanRules.h"
#include "daemon/StateFile.h"
#include "daemon/StoredState.h"
#include "messages/DaemonCommandReply.h"
#include "messages/DaemonStatusSnapshot.h"
#include "messages/MessageJson.h"
#include "messages/PlanLimits.h"
#include "messages/Protocol.h"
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

// As the service's main() does: large texts reuse the heap's memory.
const bool largeBuffersInHeap = (keepLargeBuffersInHeap(), true);

void setItems(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * state.range(0)); }

// The app's side of the command: its frame around the block's text.
void BM_EncodeCommand(benchmark::State& state) {
    const std::string text = messageText(toJson(blockOf(state.range(0)), DateForm::number));
    for (auto _ : state) {
        state.PauseTiming();
        std::string argument = text;
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            ipc::Envelope::call(1, selectors::startBlockWithBlock, ipc::Json::array({std::move(argument)})).encodeFrame());
    }
    setItems(state);
}

void BM_ReadCommandFrame(benchmark::State& state) {
    const std::string text = messageText(toJson(blockOf(state.range(0)), DateForm::number));
    const std::string frame = ipc::Envelope::call(1, selectors::startBlockWithBlock, ipc::Json::array({text})).encode();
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
    for (auto _ : state) {
        // The service hands the block it read over to the rule, uncopied.
        state.PauseTiming();
        PlannedBlock read = block;
        state.ResumeTiming();
        benchmark::DoNotOptimize(PlanRules::startBlock(std::move(read), plan, Date::now(), Calendar::current()));
    }
    setItems(state);
}

// The size check of a changed plan: its texts, the state file's and the
// two escaped ones that frames carry, written once for every later step.
void BM_CheckSize(benchmark::State& state) {
    const BlockPlan plan = planOf(state.range(0));
    for (auto _ : state) {
        const PlanWireTexts texts = planWireTexts(plan);
        benchmark::DoNotOptimize(PlanLimits::escapedWireSize(*texts.numbersEscaped, *texts.textsEscaped));
    }
    setItems(state);
}

// What a look at the plan does with it besides saving and pushing: the
// running blocks, the lock check, the revision's comparison of the texts
// (the one of the last revision against the new plan's).
void BM_LookAtPlan(benchmark::State& state) {
    StoredState stored;
    stored.plan = planOf(state.range(0));
    const auto revised = std::make_shared<const PlanWireTexts>(planWireTexts(stored.plan));
    const auto texts = std::make_shared<const PlanWireTexts>(planWireTexts(stored.plan));
    for (auto _ : state) {
        const Date now = Date::now();
        const auto runs = [now](const PlannedBlock& block) { return block.runs(now); };
        std::erase_if(stored.plan.blocks, [&](const PlannedBlock& block) { return !runs(block); });
        benchmark::DoNotOptimize(std::any_of(stored.plan.blocks.begin(), stored.plan.blocks.end(), runs) ||
                                 !stored.plan.activeSchedules(now).empty());
        benchmark::DoNotOptimize(*revised->numbers == *texts->numbers);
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

// The push's frame around the plan's kept escaped text, as the filter
// link queues it; the text itself is sent from where it is kept.
void BM_EncodePush(benchmark::State& state) {
    const std::shared_ptr<const std::string> plan = planWireTexts(planOf(state.range(0))).numbersEscaped;
    for (auto _ : state) {
        const std::string_view object(*plan);
        const ipc::WrittenValues args =
            ipc::WrittenValues::around("[\"", plan, object.substr(0, object.size() - 1), R"(,\"revision\":1}"])");
        benchmark::DoNotOptimize(ipc::Envelope::writtenCall(1, selectors::updateWithPlan, args).encodeFrame());
    }
    setItems(state);
}

// A reply's frame as the service writes it: one string, the text around
// the plan escaped here, the plan's kept escaped text sent as it stands.
ipc::OutFrame replyFrameAround(std::string_view beforePlan, const std::shared_ptr<const std::string>& plan,
                               std::string_view afterPlan) {
    std::string before = "[\"";
    json_text::appendEscaped(before, beforePlan);
    std::string after;
    json_text::appendEscaped(after, afterPlan);
    after += "\"]";
    return ipc::Envelope::writtenReply(1, ipc::WrittenValues::around(std::move(before), plan, *plan, std::move(after)))
        .encodeFrame();
}

// The command reply's frame around the plan's kept escaped text.
void BM_EncodeReply(benchmark::State& state) {
    const std::shared_ptr<const std::string> plan = planWireTexts(planOf(state.range(0))).textsEscaped;
    const DaemonCommandReply reply{std::nullopt, std::nullopt, std::nullopt};
    for (auto _ : state) {
        const CommandReplyAround around = daemonCommandReplyAround(reply, DateForm::iso8601);
        benchmark::DoNotOptimize(replyFrameAround(around.before, plan, around.after));
    }
    setItems(state);
}

// The status reply's frame, written around the plan's kept escaped text.
void BM_EncodeStatus(benchmark::State& state) {
    const std::shared_ptr<const std::string> plan = planWireTexts(planOf(state.range(0))).textsEscaped;
    const DaemonStatusSnapshot snapshot{"0.1", 1, Date::now(), std::nullopt, std::nullopt, std::nullopt,
                                        FilterHealth::enforcing};
    for (auto _ : state) {
        const StatusSnapshotAround around = daemonStatusSnapshotAround(snapshot, DateForm::iso8601);
        benchmark::DoNotOptimize(replyFrameAround(around.before, plan, around.after));
    }
    setItems(state);
}

// What the app's side reads of the reply: the frame's one string, whole.
void BM_ReadReplyFrame(benchmark::State& state) {
    const std::string text = planText(planOf(state.range(0)), DateForm::iso8601);
    const std::string frame = ipc::Envelope::reply(1, ipc::Json::array({text})).encode();
    for (auto _ : state) benchmark::DoNotOptimize(ipc::Envelope::parse(frame));
    setItems(state);
}

}  // namespace

#define KESTRAND_STEP(step) BENCHMARK(step)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3)
KESTRAND_STEP(BM_EncodeCommand);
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
KESTRAND_STEP(BM_ReadReplyFrame);
