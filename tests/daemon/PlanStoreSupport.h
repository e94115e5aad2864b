#pragma once
// A plan store with everything around it made up or kept in a folder of
// its own: the state file in a temporary folder, the filter behind a fake
// transport, the install lock over fake flags (the prefix /opt/kestrand,
// whose app is the process PlanStoreHarness::appPID), and the app blocker
// and opener as recorders. Everything runs on the test's thread; drain()
// runs what is queued.

#include <asio.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FakeFilterTransport.h"
#include "FakeImmutableFlags.h"
#include "daemon/AppBundleLock.h"
#include "daemon/BundleLockQueue.h"
#include "daemon/FilterLink.h"
#include "daemon/PlanStore.h"

namespace kestrand::test {

class PlanStoreHarness {
public:
    static constexpr std::int32_t appPID = 4242;
    static constexpr std::int32_t otherPID = 4343;
    static inline const std::string prefix = "/opt/kestrand";

    PlanStoreHarness();
    ~PlanStoreHarness();
    PlanStoreHarness(const PlanStoreHarness&) = delete;
    PlanStoreHarness& operator=(const PlanStoreHarness&) = delete;

    std::filesystem::path stateFile() const { return folder / "state" / "state.json"; }
    void writeStateFile(const std::string& text) const;
    std::optional<std::string> readStateFile() const;
    std::vector<std::string> stateFolderNames() const;

    // Makes the store (once) and runs its start-up. The filter's copy that
    // an undamaged store reads at start is answered with copyAtStart (none:
    // the filter has no copy) unless answersCopyAtStart is false.
    PlanStore& start();
    void drain();
    template <typename Work>
    auto onQueue(Work work) -> decltype(work()) {
        using Result = decltype(work());
        if constexpr (std::is_void_v<Result>) {
            asio::post(queue, work);
            drain();
        } else {
            std::optional<Result> result;
            asio::post(queue, [&] { result.emplace(work()); });
            drain();
            return std::move(*result);
        }
    }

    // The revision of every push so far, oldest first.
    std::vector<std::int64_t> pushedRevisions() const;
    BlockPlan lastPushedPlan() const;
    // Answers every unanswered push as a running filter that holds it, and
    // the pushes that those answers let go.
    void answerPushes();

    std::filesystem::path folder;
    asio::io_context io;
    PlanQueue queue;
    Date now;
    FakeFilterTransport transport;
    FilterLink link;
    FakeImmutableFlags flags;
    AppBundleLock bundleLock;
    BundleLockQueue lockQueue;
    std::vector<BlockPlan> enforced;
    // Runs as the app blocker takes a plan, on the plan queue (a test's
    // slow command).
    std::function<void(const BlockPlan&)> whileEnforcing;
    std::vector<std::pair<FilterBlockEvent, std::optional<std::string>>> opened;
    std::unique_ptr<PlanStore> store;
    // Where the store watches for time-zone changes; none: no watch.
    std::optional<std::filesystem::path> clockWatchFolder;
    // The largest plan a change may leave.
    std::size_t maxPlanBytes = PlanLimits::maxPlanBytes;
    // Set: every write of the state file fails with this error, as on a
    // full or read-only disk (a read-only folder does not stop root).
    std::optional<std::errc> writeFailure;
    // Writes tried, by file name.
    std::map<std::string, std::size_t> writes;
    bool answersCopyAtStart = true;
    // The wait before the copy is asked for again at start.
    std::chrono::milliseconds copyReadRetryWait{10};
    std::optional<BlockPlan> copyAtStart;
};

// A block that starts at `start` and runs `seconds` (none: without end).
PlannedBlock makeBlock(Date start, std::optional<double> seconds, bool hard = false, const std::string& name = "Block");

}  // namespace kestrand::test
