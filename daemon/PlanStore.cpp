#include "daemon/PlanStore.h"

#include "platform/Precondition.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "daemon/DateDescription.h"
#include "daemon/FilterHealthJudge.h"
#include "daemon/PlanDamage.h"
#include "daemon/ReleaseRules.h"
#include "daemon/StateLoadResult.h"
#include "messages/PlanLimits.h"
#include "plan/PlanText.h"
#include "platform/Calendar.h"
#include "platform/linux/AsioClockWatcher.h"

namespace kestrand {

PlanStore::PlanStore(PlanQueue queue, FilterLink& filter, BundleLockQueue& bundleLock, Setup setup)
    : queue_(std::move(queue)), filter_(filter), bundleLock_(bundleLock), setup_(std::move(setup)) {
    filter_.onDrop = [this](const FilterBlockEvent& event) {
        if (setup_.openAfterDrop) setup_.openAfterDrop(event, state_.appBundlePath);
    };
    // The filter's answers change its health: the reads see them at once.
    filter_.onResult = [this] {
        noteTakenCopy();
        if (board_.current()) publish();
    };
}

PlanStore::~PlanStore() {
    alive_.reset();
    filter_.onDrop = nullptr;
    filter_.onResult = nullptr;
    if (timer_) timer_->cancel();
    if (copyTimer_) copyTimer_->cancel();
    if (clockWatch_) clockWatch_->stop();
}

// MARK: - Start

void PlanStore::start() {
    asio::post(queue_, [this, alive = std::weak_ptr<int>(alive_)] {
        if (alive.expired()) return;
        // A save cut off by a crash leaves its temporary file; nothing else
        // writes in the state folder, so whatever is left now is garbage.
        const std::size_t removed = AtomicFile::removeOrphans(setup_.stateFile.file()) +
                                    AtomicFile::removeOrphans(setup_.stateFile.detailsFile());
        if (removed > 0) log_.notice("The daemon removes {} temporary files left by an earlier run.", removed);
        loadState();
        // The install may still be locked by the last run: counting it as
        // locked lets the first look unlock it when nothing blocks.
        lockedPath_ = state_.appBundlePath;
        // Nothing is known of the filter's copy yet: the plan waits for it.
        copyAwaitedSince_ = setup_.clock();
        readCopyAtStart();
        reevaluate();
        startTimer();
        watchClock();
    });
}

void PlanStore::startTimer() {
    timer_ = std::make_unique<asio::steady_timer>(queue_);
    timer_->expires_after(setup_.refreshInterval);
    scheduleTick();
}

void PlanStore::scheduleTick() {
    timer_->async_wait([this, alive = std::weak_ptr<int>(alive_)](const std::error_code& error) {
        if (error || alive.expired() || !timer_) return;
        reevaluate();
        auto next = timer_->expiry() + setup_.refreshInterval;
        const auto now = asio::steady_timer::clock_type::now();
        if (next < now) next = now + setup_.refreshInterval;
        timer_->expires_at(next);
        scheduleTick();
    });
}

void PlanStore::watchClock() {
    if (!setup_.clockWatchFolder) return;
    clockWatch_ = AsioClockWatcher::start(
        queue_, [this, alive = std::weak_ptr<int>(alive_)](ClockChange) {
            if (!alive.expired()) reevaluate();
        },
        *setup_.clockWatchFolder);
    const ClockWatcher& watcher = clockWatch_->watcher();
    if (!watcher.zoneProblem().empty()) {
        log_.error("The daemon cannot watch {}: status {}", "time zone changes", watcher.zoneProblem());
    }
    if (!watcher.clockProblem().empty()) {
        log_.error("The daemon cannot watch {}: status {}", "clock changes", watcher.clockProblem());
    }
}

// MARK: - Looking at the plan again

void PlanStore::reevaluate() {
    precondition(isOnQueue(), "PlanStore::reevaluate runs on the plan queue");
    look(false);
    publish();
    if (setup_.atLook) setup_.atLook();
}

void PlanStore::noteTakenCopy() {
    const auto& result = filter_.lastResult();
    const auto* reply = result ? std::get_if<FilterPushReply>(&result->outcome) : nullptr;
    if (reply && !reply->refusal && reply->heldRevision == planRevision_) copyAwaitedSince_.reset();
}

void PlanStore::publish() {
    auto snapshot = std::make_shared<StatusBoard::Snapshot>();
    if (damage_) {
        snapshot->damage = damage_;
    } else {
        snapshot->release = state_.release;
        snapshot->saveProblem = saveProblem();
        snapshot->escapedPlan = escapedPlanText();
    }
    snapshot->filterResult = filter_.lastResult();
    snapshot->planRevision = planRevision_;
    snapshot->copyAwaitedSince = copyAwaitedSince_;
    board_.publish(std::move(snapshot));
}

std::optional<std::string> PlanStore::look(bool commandsChange) {
    if (damage_) {
        // While the saved plan is damaged nothing is saved, pushed, locked
        // or enforced: only the plan is asked back from the filter.
        startRecovery();
        return std::nullopt;
    }
    const Date now = setup_.clock();
    const bool held = checkTimeZone(now);
    const std::size_t blocks = state_.plan.blocks.size();
    // Ended blocks go; the running ones stay in place, in order.
    std::erase_if(state_.plan.blocks, [now](const PlannedBlock& block) { return !block.runs(now); });
    if (held || state_.plan.blocks.size() != blocks) planChanged();
    expireRelease(now);
    const std::shared_ptr<const PlanWireTexts> texts = wireTexts();
    // Saved first: a command's change that is not on disk is not answered,
    // locked, pushed or enforced, so a restart cannot lose what the person
    // was told is in force.
    if (const auto failure = save(texts, commandsChange); failure && commandsChange) {
        // Until a save lands again every change is refused: the status
        // says so, and each look tries whether the disk takes one again.
        refusedSave_ = *failure;
        return StateFile::isOutOfSpace(*failure) ? cannotSaveNoSpace : cannotSave;
    }
    followLock(now);
    // Until the filter's copy has been read at start, the filter keeps what
    // it holds: a state file older than its copy must not replace it. The
    // look after the read pushes and enforces the plan with its hard locks.
    if (readingCopyAtStart_) return std::nullopt;
    // Compared as the text the filter gets: no copy of a large plan is kept
    // for it, and a change the filter could not see is no new revision.
    if (!revisedNumbers_ || *revisedNumbers_ != *texts->numbers) {
        ++planRevision_;
        revisedNumbers_ = texts->numbers;
        copyAwaitedSince_ = now;
    }
    // Every look pushes, also when nothing changed: the refresh timer is
    // the filter's heartbeat, from which its health is judged.
    filter_.pushEscaped(texts->numbersEscaped, planRevision_);
    if (setup_.enforcePlan) setup_.enforcePlan(state_.plan);
    return std::nullopt;
}

void PlanStore::lookAgainIfTheZoneChanged() {
    // A command may come before the store heard of a new zone (the watch
    // fires a moment later, or not at all). Judged in the new zone, a hard
    // schedule's running range could be deleted with nothing left to hold
    // it, so the zone is checked first, and a change is taken in full (held,
    // saved and pushed) before the rule runs.
    if (!state_.timeZoneIdentifier || *state_.timeZoneIdentifier == Calendar::current().zoneName()) return;
    reevaluate();
}

bool PlanStore::checkTimeZone(Date now) {
    const std::string newID = Calendar::current().zoneName();
    bool held = false;
    if (state_.timeZoneIdentifier && *state_.timeZoneIdentifier != newID) {
        const Calendar old = Calendar::inZone(*state_.timeZoneIdentifier);
        if (old.isKnownZone()) {
            log_.notice("The time zone changes from {} to {}.", *state_.timeZoneIdentifier, newID);
            // A hard schedule's running range keeps its hosts and apps
            // blocked until the range ends in the zone it began in.
            for (const auto& schedule : state_.plan.schedules) {
                if (!schedule.isOn || !schedule.hard) continue;
                const auto window = schedule.times.currentWindow(now, old);
                if (!window) continue;
                state_.plan.blocks = PlanRules::holdSchedule(schedule, *window, std::move(state_.plan.blocks));
                planChanged();
                held = true;
                log_.notice("The hard schedule {} holds until {}.", schedule.name, dateDescription(window->end));
            }
        }
    }
    state_.timeZoneIdentifier = newID;
    return held;
}

void PlanStore::expireRelease(Date now) {
    if (!state_.release) return;
    const Date releaseDate = ReleaseRules::sevenDaysAfter(state_.release->startedAt, Calendar::current());
    if (state_.plan.holdsHardLock(releaseDate, now)) return;
    state_.release.reset();
    log_.notice("No hard lock holds past the release date. The release request goes away.");
}

PlanStore::LockStep PlanStore::lockStep(bool planBlocks, const std::optional<std::string>& lockedPath,
                                        const std::optional<std::string>& appBundlePath) {
    if (!planBlocks) return LockStep{lockedPath, std::nullopt, std::nullopt, std::nullopt};
    if (!lockedPath) return LockStep{std::nullopt, appBundlePath, std::nullopt, appBundlePath};
    if (appBundlePath == lockedPath) return LockStep{std::nullopt, std::nullopt, lockedPath, lockedPath};
    return LockStep{lockedPath, appBundlePath, std::nullopt, appBundlePath};
}

void PlanStore::followLock(Date now) {
    const auto runs = [now](const PlannedBlock& block) { return block.runs(now); };
    const bool blocks = std::any_of(state_.plan.blocks.begin(), state_.plan.blocks.end(), runs) ||
                        !state_.plan.activeSchedules(now).empty();
    // With no prefix learned from the app (a plan taken back from the
    // filter, a state file from before the app's first command), the
    // service's own prefix is the one to keep locked: a block must not
    // leave the install open until the app's next command.
    std::optional<std::string> wanted = state_.appBundlePath;
    if (blocks && !wanted) wanted = bundleLock_.ownPrefix();
    const LockStep step = lockStep(blocks, lockedPath_, wanted);
    // The walks run on their own strand, in this order; the path counts as
    // locked whatever their outcome, and keepLocked mends a failed walk.
    if (step.unlock) bundleLock_.unlockApp(*step.unlock);
    if (step.lock) bundleLock_.lockApp(*step.lock);
    if (step.keep) bundleLock_.keepLocked(*step.keep);
    // While nothing blocks, the disk is compared with that at every look,
    // whatever the records say: an unlock that failed part-way, or a lock
    // left by a run whose state was lost, would otherwise stay for good and
    // keep the package manager from upgrading or removing Kestrand.
    if (!blocks) {
        if (const auto own = bundleLock_.ownPrefix(); own && step.unlock != own) bundleLock_.keepUnlocked(*own);
    }
    lockedPath_ = step.lockedPath;
}

std::optional<std::error_code> PlanStore::save(const std::shared_ptr<const PlanWireTexts>& texts, bool commandsChange) {
    const std::string details = encodeDetails(state_);
    const bool planOnDisk = savedNumbers_ && (savedNumbers_ == texts->numbers || *savedNumbers_ == *texts->numbers);
    // A look that changes nothing writes nothing: the files hold what is in
    // force. While changes are refused for a failed save, each look tries
    // again, to learn that the disk takes them again.
    const bool onDisk = planOnDisk && savedDetails_ == details && setup_.stateFile.exists();
    if (onDisk) saveFailure_.reset();
    if (onDisk && !refusedSave_) return std::nullopt;
    std::error_code code = std::make_error_code(std::errc::io_error);
    std::string why;
    bool detailsWritten = false;
    try {
        // The details go first: byte damage to the large plan file must not
        // take the person's release request, zone and install prefix.
        if (details != savedDetails_) {
            setup_.stateFile.saveDetails(details);
            detailsWritten = true;
        }
        setup_.stateFile.saveText(encodeState(state_, *texts->numbers));
        savedNumbers_ = texts->numbers;
        savedDetails_ = details;
        if (saveFailure_ || refusedSave_) log_.notice("The daemon saves its plan again.");
        saveFailure_.reset();
        refusedSave_.reset();
        return std::nullopt;
    } catch (const StateFile::Error& e) {
        code = e.code();
        why = e.what();
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (commandsChange) {
        // The change is refused and the state put back: what is in force is
        // what was before, so the periodic record stays as it was, and so
        // do the details on disk.
        if (detailsWritten && savedDetails_) {
            try {
                setup_.stateFile.saveDetails(*savedDetails_);
            } catch (const std::exception&) {
                savedDetails_.reset();
            }
        }
        log_.error("The daemon cannot save a change, so it refuses it: {}", why);
        return code;
    }
    if (detailsWritten) savedDetails_ = details;
    // Only a try whether the disk takes changes again: nothing in force is
    // missing from it.
    if (onDisk) return code;
    // A failed save is tried again at the next look until it lands; a
    // failure that lasts is logged once, not every 30 s.
    if (!saveFailure_) log_.error("The daemon cannot save its plan: {}", why);
    saveFailure_ = why;
    return code;
}

// MARK: - Commands

DaemonCommandReply PlanStore::runCommand(const PlanRules::Rule& rule, std::int32_t callerPID) {
    return makeReply(applyCommand(rule, callerPID));
}

std::optional<std::string> PlanStore::applyCommand(const PlanRules::Rule& rule, std::int32_t callerPID) {
    auto refusal = applyCommandHere(rule, callerPID);
    // Before the reply: a status read after it must see the change.
    publish();
    return refusal;
}

std::optional<std::string> PlanStore::applyCommandHere(const PlanRules::Rule& rule, std::int32_t callerPID) {
    precondition(isOnQueue(), "PlanStore::runCommand runs on the plan queue");
    if (damage_) return PlanDamage::refusal;
    lookAgainIfTheZoneChanged();
    const Date now = setup_.clock();
    BlockPlan next;
    try {
        next = rule(state_.plan, now, Calendar::current());
    } catch (const PlanRules::Refusal& refusal) {
        return refusal.reason;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    // Checked before anything is taken: a plan in force here that never
    // reaches the filter, or that the filter could not give back, would
    // leave the filter and a recovery without it.
    // Written once: the same texts are saved, pushed and replied with.
    auto texts = std::make_shared<const PlanWireTexts>(planWireTexts(next));
    if (PlanLimits::escapedWireSize(*texts->numbersEscaped, *texts->textsEscaped) > setup_.maxPlanBytes) {
        return planTooLarge;
    }
    // The state before the command, kept to put back when its save fails;
    // the plan is moved, not copied, since it may be large.
    StoredState before{state_.version, std::exchange(state_.plan, std::move(next)), state_.appBundlePath,
                       state_.timeZoneIdentifier, state_.release};
    std::shared_ptr<const PlanWireTexts> beforeTexts = std::exchange(texts_, std::move(texts));
    if (auto path = bundleLock_.clientAppPath(callerPID)) state_.appBundlePath = std::move(path);
    // A command that changes nothing has nothing of its own to save.
    const bool samePlan =
        beforeTexts ? *beforeTexts->numbers == *texts_->numbers : state_.plan == before.plan;
    const bool changed = !samePlan || state_.appBundlePath != before.appBundlePath;
    if (auto refusal = look(changed)) {
        state_ = std::move(before);
        texts_ = std::move(beforeTexts);
        return refusal;
    }
    return std::nullopt;
}

DaemonCommandReply PlanStore::replyWithoutPlan(std::optional<std::string> refusal) const {
    precondition(isOnQueue(), "PlanStore::replyWithoutPlan runs on the plan queue");
    if (damage_) return DaemonCommandReply{std::nullopt, std::nullopt, std::move(refusal)};
    return DaemonCommandReply{std::nullopt, state_.release, std::move(refusal)};
}

PlanStore::StatusParts PlanStore::statusPartsWithoutPlan() const {
    precondition(isOnQueue(), "PlanStore::statusParts runs on the plan queue");
    if (damage_) return StatusParts{std::nullopt, std::nullopt, damage_, FilterHealth::unknown, std::nullopt};
    return StatusParts{std::nullopt, state_.release, std::nullopt,
                       FilterHealthJudge::health(filter_.lastResult(), planRevision_, setup_.clock(), copyAwaitedSince_),
                       saveProblem()};
}

PlanStore::StatusParts PlanStore::statusPartsOf(const StatusBoard::Snapshot& snapshot) const {
    if (snapshot.damage) return StatusParts{std::nullopt, std::nullopt, snapshot.damage, FilterHealth::unknown, std::nullopt};
    return StatusParts{std::nullopt, snapshot.release, std::nullopt,
                       FilterHealthJudge::health(snapshot.filterResult, snapshot.planRevision, setup_.clock(),
                                                 snapshot.copyAwaitedSince),
                       snapshot.saveProblem};
}

std::optional<std::string> PlanStore::saveProblem() const {
    // What is in force but not on disk weighs more than changes refused.
    if (saveFailure_) return notSaved;
    if (refusedSave_) return StateFile::isOutOfSpace(*refusedSave_) ? refusesUntilRoom : refusesUntilDiskTakesChanges;
    return std::nullopt;
}

std::shared_ptr<const std::string> PlanStore::escapedPlanText() const {
    precondition(isOnQueue(), "PlanStore::escapedPlanText runs on the plan queue");
    if (damage_) return nullptr;
    // The text alone: a reply that carries it keeps nothing else alive.
    return wireTexts()->textsEscaped;
}

const std::shared_ptr<const PlanWireTexts>& PlanStore::wireTexts() const {
    if (!texts_) texts_ = std::make_shared<const PlanWireTexts>(planWireTexts(state_.plan));
    return texts_;
}

void PlanStore::planChanged() { texts_.reset(); }

DaemonCommandReply PlanStore::makeReply(std::optional<std::string> refusal) const {
    precondition(isOnQueue(), "PlanStore::makeReply runs on the plan queue");
    if (damage_) return DaemonCommandReply{std::nullopt, std::nullopt, std::move(refusal)};
    return DaemonCommandReply{state_.plan, state_.release, std::move(refusal)};
}

PlanStore::StatusParts PlanStore::statusParts() const {
    StatusParts parts = statusPartsWithoutPlan();
    if (!damage_) parts.plan = state_.plan;
    return parts;
}

DaemonCommandReply PlanStore::changeRelease(HardLockRelease::Action action) {
    return makeReply(applyReleaseAction(action));
}

std::optional<std::string> PlanStore::applyReleaseAction(HardLockRelease::Action action) {
    auto refusal = applyReleaseActionHere(action);
    publish();
    return refusal;
}

std::optional<std::string> PlanStore::applyReleaseActionHere(HardLockRelease::Action action) {
    precondition(isOnQueue(), "PlanStore::changeRelease runs on the plan queue");
    if (damage_) return PlanDamage::refusal;
    lookAgainIfTheZoneChanged();
    const Date now = setup_.clock();
    ReleaseRules::Change change = ReleaseRules::apply(action, state_.plan, state_.release, now, Calendar::current());
    StoredState before{state_.version, std::exchange(state_.plan, std::move(change.plan)), state_.appBundlePath,
                       state_.timeZoneIdentifier, state_.release};
    std::shared_ptr<const PlanWireTexts> beforeTexts = texts_;
    planChanged();
    state_.release = std::move(change.release);
    if (change.reevaluate) {
        // A request started or confirmed is a person's days: it is answered
        // only once it is on disk.
        const bool changed = change.succeeded() && (state_.plan != before.plan || state_.release != before.release);
        if (auto refusal = look(changed)) {
            state_ = std::move(before);
            texts_ = std::move(beforeTexts);
            return refusal;
        }
    }
    if (change.succeeded()) {
        log_.notice("The release request changes: {}.", HardLockRelease::rawValue(action));
    }
    return change.refusal;
}

// MARK: - The filter's copy at start

void PlanStore::readCopyAtStart() {
    // A damaged store reads the copy anyway, to take the plan back.
    if (damage_) return;
    readingCopyAtStart_ = true;
    filter_.readPlan([this, alive = std::weak_ptr<int>(alive_)](FilterLink::ReadResult result) {
        if (alive.expired()) return;
        const auto* failure = std::get_if<FilterLink::ReadFailure>(&result);
        if (failure && !failure->filterAnswered) {
            // The filter is away, frozen or starting again, or its copy did
            // not come through whole: pushing now could end the hard locks
            // that copy holds, so nothing goes out until it answers.
            if (!waitsForCopy_) log_.notice("The daemon waits for the filter's copy: {}", failure->message);
            waitsForCopy_ = true;
            readCopyAgainSoon();
            return;
        }
        readingCopyAtStart_ = false;
        if (failure) {
            log_.notice("The daemon starts without the filter's copy: {}", failure->message);
        } else {
            if (waitsForCopy_) log_.notice("The daemon has the filter's copy.");
            keepHardLocksOf(std::get<BlockPlan>(result));
        }
        waitsForCopy_ = false;
        reevaluate();
    });
}

void PlanStore::readCopyAgainSoon() {
    copyTimer_ = std::make_unique<asio::steady_timer>(queue_, setup_.copyReadRetryWait);
    copyTimer_->async_wait([this, alive = std::weak_ptr<int>(alive_)](const std::error_code& error) {
        if (error || alive.expired()) return;
        readCopyAtStart();
    });
}

void PlanStore::keepHardLocksOf(const BlockPlan& copy) {
    // The filter may hold a later plan than the state file (a save that
    // failed, a file restored from a backup): a hard lock that runs in its
    // copy is kept as a command would keep it, so no older file ends one.
    const Date now = setup_.clock();
    BlockPlan kept = PlanRules::keepHardLocks(copy, state_.plan, now, Calendar::current());
    BlockPlan running = state_.plan;
    std::erase_if(running.blocks, [now](const PlannedBlock& block) { return !block.runs(now); });
    if (kept == running) return;
    state_.plan = std::move(kept);
    planChanged();
    log_.notice("The daemon keeps the hard locks of the filter's copy; the plan now holds {} blocks.",
                state_.plan.blocks.size());
}

// MARK: - Damage and recovery

void PlanStore::loadState() {
    const AtomicFile::ReadResult read = setup_.stateFile.readBytes();
    std::optional<std::string_view> bytes;
    if (read.error) {
        if (!read.error->isNotFound()) {
            noteDamage(StateDamage::unreadable(read.error->message));
            return;
        }
    } else {
        bytes = read.contents;
    }
    const StateLoadResult result = StoredState::load(bytes, setup_.stateFile.stateSetAsideEarlier());
    switch (result.kind) {
        case StateLoadResult::Kind::loaded:
            state_ = *result.state;
            planChanged();
            log_.notice("The daemon reads {} blocks from disk.", state_.plan.blocks.size());
            break;
        case StateLoadResult::Kind::damaged:
            noteDamage(*result.damage);
            break;
        case StateLoadResult::Kind::noFile:
            log_.notice("The daemon has no plan on disk.");
            break;
    }
}

void PlanStore::noteDamage(const StateDamage& damage) {
    log_.error("The daemon cannot use its plan: {}", damage.description());
    damage_ = PlanDamage::report(damage);
    fileToSetAside_ = damage;
    setAside();
}

bool PlanStore::setAside() {
    if (!fileToSetAside_) return true;
    const auto name = StoredState::setAsideName(*fileToSetAside_, setup_.clock());
    if (name) {
        std::error_code error;
        const auto status = std::filesystem::symlink_status(setup_.stateFile.file(), error);
        if (std::filesystem::exists(status)) {
            const AtomicFile::SetAsideResult moved = setup_.stateFile.setAside(*name);
            if (moved.error) {
                log_.error("The daemon cannot move its unusable plan: {}", moved.error->message);
                return false;
            }
            log_.notice("The daemon moves its unusable plan to {}.", moved.path.string());
            setAsidePath_ = moved.path;
        }
    }
    fileToSetAside_.reset();
    return true;
}

void PlanStore::startRecovery() {
    if (isRecovering_) return;
    isRecovering_ = true;
    filter_.readPlan([this, alive = std::weak_ptr<int>(alive_)](FilterLink::ReadResult result) {
        if (alive.expired()) return;
        isRecovering_ = false;
        if (const auto* failure = std::get_if<FilterLink::ReadFailure>(&result)) {
            log_.notice("The daemon cannot take the plan back: {}", failure->message);
            if (damage_) damage_->recoveryProblem = failure->message;
            publish();
            return;
        }
        takeBackPlan(std::get<BlockPlan>(result));
    });
}

void PlanStore::takeBackPlan(const BlockPlan& plan) {
    if (!setAside()) {
        if (damage_) damage_->recoveryProblem = PlanDamage::cannotMoveProblem;
        publish();
        return;
    }
    // The filter's copy holds only the plan; the release request (a
    // person's confirmed days), the time zone and the install prefix are
    // read back from the details file, or else from the set-aside file as
    // far as it still reads.
    StoredState taken = keptDetails();
    taken.plan = plan;
    try {
        const std::string details = encodeDetails(taken);
        setup_.stateFile.saveDetails(details);
        setup_.stateFile.saveState(taken);
        savedDetails_ = details;
    } catch (const std::exception& e) {
        log_.error("The daemon cannot save the plan it took back: {}", e.what());
        if (damage_) damage_->recoveryProblem = PlanDamage::cannotSaveProblem;
        publish();
        return;
    }
    state_ = std::move(taken);
    planChanged();
    damage_.reset();
    log_.notice("The daemon takes back {} blocks and {} schedules from the filter.", state_.plan.blocks.size(),
                state_.plan.schedules.size());
    reevaluate();
}

StoredState PlanStore::keptDetails() {
    // Written before every state file that changed them, so as new as the
    // damaged file, and small: byte damage to the plan does not reach it.
    const AtomicFile::ReadResult read = setup_.stateFile.readDetails();
    if (!read.error) {
        if (std::optional<StoredState> details = StoredState::details(read.contents)) {
            details->version = StoredState::currentVersion;
            logKept(*details, setup_.stateFile.detailsFile());
            return std::move(*details);
        }
    }
    // No details file (one written before they were kept apart), or a
    // damaged one: the set-aside file, as far as it still reads.
    return fieldsOfSetAsideFile();
}

void PlanStore::logKept(const StoredState& fields, const std::filesystem::path& path) {
    std::vector<std::string> kept;
    if (fields.release) kept.emplace_back("the release request");
    if (fields.timeZoneIdentifier) kept.emplace_back("the time zone");
    if (fields.appBundlePath) kept.emplace_back("the install prefix");
    if (!kept.empty()) log_.notice("The daemon keeps {} of {}.", fmt::join(kept, ", "), path.string());
}

StoredState PlanStore::fieldsOfSetAsideFile() {
    // A file set aside by an earlier run (the damage outlived a restart)
    // is the last state that run had.
    const std::optional<std::filesystem::path> path =
        setAsidePath_ ? setAsidePath_ : setup_.stateFile.newestSetAside();
    if (!path) return StoredState{};
    const AtomicFile::ReadResult read = AtomicFile::read(*path);
    if (read.error) return StoredState{};
    StoredState fields = StoredState::fieldsBesidePlan(read.contents);
    logKept(fields, *path);
    return fields;
}

}  // namespace kestrand
