#pragma once
// The service's owner of the authoritative plan. It holds the stored state
// (plan, install prefix, time zone of the last look, release request), runs
// every command of the app through the plan rules, keeps the release
// request, and after every change, every refresh interval and every clock
// or time-zone change looks at the plan again: it drops ended blocks,
// expires the release request, locks or unlocks the install, saves the
// state file, pushes the plan to the filter and hands it to the app
// blocker.
//
// A command's change is saved before it is answered: one that cannot be
// saved is refused and the plan in force stays as it was. At start the
// filter's copy is read before anything is pushed, and every hard lock that
// runs in it is kept, so a state file older than the copy never ends one;
// while the filter is away, frozen or restarting the read is tried again
// every second, and nothing is pushed until the filter answers.
//
// When the state file cannot be used the store refuses every change and
// takes the plan back from the filter's copy as soon as the filter gives
// it; the unusable file is moved aside first, never overwritten, and what
// it still tells beside its plan (release request, time zone, install
// prefix) is read back from it.
//
// Everything runs on the plan queue: start() only posts its work there,
// and every other method must be called there, except snapshot() and
// statusPartsOf(), which serve the reads from any thread: after every
// change of what the status says, and before a command's reply can go out,
// the store publishes a new snapshot (StatusBoard).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <asio.hpp>

#include "daemon/BundleLockQueue.h"
#include "daemon/FilterLink.h"
#include "daemon/PlanQueue.h"
#include "daemon/PlanRules.h"
#include "daemon/StateDamage.h"
#include "daemon/StateFile.h"
#include "daemon/StatusBoard.h"
#include "daemon/StoredState.h"
#include "messages/DaemonCommandReply.h"
#include "messages/DaemonDamage.h"
#include "messages/FilterBlockEvent.h"
#include "messages/FilterHealth.h"
#include "messages/PlanLimits.h"
#include "plan/HardLockRelease.h"
#include "plan/PlanText.h"
#include "platform/Date.h"
#include "platform/Log.h"

namespace kestrand {

class AsioClockWatcher;

class PlanStore {
public:
    using Clock = std::function<Date()>;
    static constexpr std::chrono::milliseconds standardRefreshInterval{30000};
    static constexpr std::chrono::milliseconds standardCopyReadRetryWait{1000};
    // A change whose plan could not travel whole to the filter and back
    // (messages/PlanLimits.h) is refused with this.
    // The status carries this while the plan in force is not on disk.
    static inline const std::string notSaved =
        "The background service cannot save the plan, so a restart would lose the latest changes.";
    // The status carries one of these after a change was refused because
    // it could not be saved, until a save lands again.
    static inline const std::string refusesUntilRoom =
        "The background service cannot save changes, so it refuses them until its disk has room again.";
    static inline const std::string refusesUntilDiskTakesChanges =
        "The background service cannot save changes, so it refuses them until its disk takes changes again.";
    static inline const std::string planTooLarge =
        "The plan would grow too large to reach the network filter, so Kestrand cannot make this change.";
    // A change is answered only once it is on disk; when it cannot be
    // saved it is refused with one of these, and the plan stays as it was.
    static inline const std::string cannotSaveNoSpace =
        "Kestrand cannot save this change. Free some disk space, then try again.";
    static inline const std::string cannotSave =
        "Kestrand cannot save this change, because its disk does not take changes now. Try again later.";

    // What the store works with besides its own state.
    struct Setup {
        StateFile stateFile;
        // The app blocker: takes every plan the store settles on.
        std::function<void(const BlockPlan& plan)> enforcePlan;
        // The app opener: a drop report with the recorded install prefix.
        std::function<void(const FilterBlockEvent& event, const std::optional<std::string>& appPath)> openAfterDrop;
        Clock clock = Date::now;
        std::chrono::milliseconds refreshInterval = standardRefreshInterval;
        // Where the time-zone files are watched; none: no clock watches.
        std::optional<std::filesystem::path> clockWatchFolder = std::filesystem::path("/etc");
        // The largest plan a change may leave (tests pass a small one).
        std::size_t maxPlanBytes = PlanLimits::maxPlanBytes;
        // The wait before the filter's copy is asked for again at start,
        // while the filter does not answer.
        std::chrono::milliseconds copyReadRetryWait = standardCopyReadRetryWait;
        // Runs on the plan queue at every periodic look (the service makes
        // its socket again when it was removed).
        std::function<void()> atLook = {};
    };

    struct StatusParts {
        std::optional<BlockPlan> plan;
        std::optional<HardLockRelease> release;
        std::optional<DaemonDamage> damage;
        FilterHealth filterHealth = FilterHealth::unknown;
        std::optional<std::string> saveProblem = std::nullopt;
        friend bool operator==(const StatusParts&, const StatusParts&) = default;
    };

    // What the install lock needs at one look at the plan.
    struct LockStep {
        std::optional<std::string> unlock;
        std::optional<std::string> lock;
        // Already counted as locked and still wanted: only kept locked.
        std::optional<std::string> keep;
        std::optional<std::string> lockedPath;
        friend bool operator==(const LockStep&, const LockStep&) = default;
    };

    PlanStore(PlanQueue queue, FilterLink& filter, BundleLockQueue& bundleLock, Setup setup);
    // On the plan queue, or after it stopped running.
    ~PlanStore();
    PlanStore(const PlanStore&) = delete;
    PlanStore& operator=(const PlanStore&) = delete;

    // Posts the start-up work (load, first look, refresh timer, clock
    // watches) to the plan queue and returns.
    void start();

    // The commands. The rule runs once and gets the plan, now and the
    // current calendar; callerPID is the process that sent the command (0
    // when unknown).
    DaemonCommandReply runCommand(const PlanRules::Rule& rule, std::int32_t callerPID);
    DaemonCommandReply changeRelease(HardLockRelease::Action action);
    DaemonCommandReply makeReply(std::optional<std::string> refusal) const;
    StatusParts statusParts() const;

    // The same steps for the service's handlers, which answer with text
    // written around the plan's escaped text (written once per plan and
    // shared with the frames that send it): the command's refusal, or none;
    // the reply without its plan; the plan's text with dates as ISO 8601
    // text, escaped as it stands inside a JSON string, none while damaged.
    std::optional<std::string> applyCommand(const PlanRules::Rule& rule, std::int32_t callerPID);
    std::optional<std::string> applyReleaseAction(HardLockRelease::Action action);
    DaemonCommandReply replyWithoutPlan(std::optional<std::string> refusal) const;
    // statusParts() without the plan.
    StatusParts statusPartsWithoutPlan() const;
    // Any thread: the latest published snapshot, none before the store's
    // start-up work published its first; and what a status says from it
    // now (without the plan: it is the snapshot's escaped text).
    std::shared_ptr<const StatusBoard::Snapshot> snapshot() const { return board_.current(); }
    StatusParts statusPartsOf(const StatusBoard::Snapshot& snapshot) const;
    std::shared_ptr<const std::string> escapedPlanText() const;
    void reevaluate();

    // Steps of the above, for start-up and for tests.
    void loadState();
    // Whether it changed the plan (a hard schedule's running range held).
    bool checkTimeZone(Date now);
    static LockStep lockStep(bool planBlocks, const std::optional<std::string>& lockedPath,
                             const std::optional<std::string>& appBundlePath);

    const StoredState& state() const { return state_; }
    const std::optional<DaemonDamage>& damage() const { return damage_; }
    std::int64_t planRevision() const { return planRevision_; }
    const std::optional<std::string>& lockedPath() const { return lockedPath_; }
    bool isRecovering() const { return isRecovering_; }
    // The filter's copy is still being read at start: nothing is pushed yet.
    bool isReadingCopyAtStart() const { return readingCopyAtStart_; }
    bool isSaved() const { return !saveFailure_; }

private:
    // Writes the snapshot of what the status says now; on the plan queue.
    void publish();
    // The filter's latest answer holds the plan's revision: nothing waits.
    void noteTakenCopy();
    std::optional<std::string> applyCommandHere(const PlanRules::Rule& rule, std::int32_t callerPID);
    std::optional<std::string> applyReleaseActionHere(HardLockRelease::Action action);
    // The plan's texts, written when first asked for after a change of the
    // plan.
    const std::shared_ptr<const PlanWireTexts>& wireTexts() const;
    // Every change of state_.plan calls this: the texts are of the old one.
    void planChanged();
    void noteDamage(const StateDamage& damage);
    bool setAside();
    void startRecovery();
    void takeBackPlan(const BlockPlan& plan);
    // What the state held beside its plan: from the details file, else
    // from the set-aside file's fields as far as they read.
    StoredState keptDetails();
    StoredState fieldsOfSetAsideFile();
    void logKept(const StoredState& fields, const std::filesystem::path& path);
    std::optional<std::string> saveProblem() const;
    void readCopyAtStart();
    void readCopyAgainSoon();
    void keepHardLocksOf(const BlockPlan& copy);
    // One look at the plan. The save comes before anything leaves the
    // store; a command's look (commandsChange) stops at a failed save and
    // gives the refusal, and the caller puts the state back.
    std::optional<std::string> look(bool commandsChange);
    void lookAgainIfTheZoneChanged();
    void expireRelease(Date now);
    void followLock(Date now);
    // The save of a look; for a command's look its failure, which leaves
    // the record of the periodic looks' failure as it was.
    std::optional<std::error_code> save(const std::shared_ptr<const PlanWireTexts>& texts, bool commandsChange);
    void startTimer();
    void scheduleTick();
    void watchClock();
    bool isOnQueue() const { return queue_.running_in_this_thread(); }

    Log log_{"daemon"};
    PlanQueue queue_;
    FilterLink& filter_;
    BundleLockQueue& bundleLock_;
    Setup setup_;
    StoredState state_;
    std::optional<DaemonDamage> damage_;
    std::optional<StateDamage> fileToSetAside_;
    // Where this process moved the unusable file.
    std::optional<std::filesystem::path> setAsidePath_;
    bool isRecovering_ = false;
    bool readingCopyAtStart_ = false;
    // A read of the copy at start found the filter away: logged once.
    bool waitsForCopy_ = false;
    std::unique_ptr<asio::steady_timer> copyTimer_;
    std::int64_t planRevision_ = 0;
    // Since when the plan in force waits for the filter to take it: the
    // push of its revision, or the start while the copy is read first.
    std::optional<Date> copyAwaitedSince_;
    // The text of the plan that planRevision_ counts: the revision moves
    // when the text pushed to the filter changes.
    std::shared_ptr<const std::string> revisedNumbers_;
    // The texts of state_.plan, when written since its last change; frames
    // that send them share them.
    mutable std::shared_ptr<const PlanWireTexts> texts_;
    // Why the last save failed; none while the file holds what is in force.
    std::optional<std::string> saveFailure_;
    // Why the last change was refused for a failed save; none once a save
    // lands again.
    std::optional<std::error_code> refusedSave_;
    // What the files on disk hold, as this process wrote them last: a look
    // that would write the same writes nothing.
    std::shared_ptr<const std::string> savedNumbers_;
    std::optional<std::string> savedDetails_;
    std::optional<std::string> lockedPath_;
    std::unique_ptr<asio::steady_timer> timer_;
    std::shared_ptr<AsioClockWatcher> clockWatch_;
    StatusBoard board_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kestrand
