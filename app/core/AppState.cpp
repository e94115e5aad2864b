/*
 * Mirrors the plan the background service reports and turns changes of it into Qt signals. A
 * snapshot enters through one apply() overload, which hands its plan to the other; that one
 * refills blocks_ and schedules_ and then informs the block page, the schedule notifier and the
 * filter. Lists travel the other way: setLists stores and saves them and restarts the delayed
 * sync, and a snapshot with a plan queues a sync when lastSentLists_ no longer matches. Until
 * startSyncingWithDaemon() has run, apply() tells no follower and a list change starts no delayed
 * sync.
 */
#include "app/core/AppState.h"

#include <QMetaEnum>
#include <QMetaObject>

#include "app/core/PlanMirror.h"
#include "app/core/PlannedLists.h"
#include "app/core/StateQueries.h"
#include "app/core/linux/TimeLocale.h"

namespace kestrand {

AppState::AppState(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      daemon_(dependencies.daemon),
      filter_(dependencies.filter),
      listStore_(std::move(dependencies.listStore)),
      clock_(dependencies.clock ? *dependencies.clock : ContinuousClock::system()),
      now_(dependencies.now ? std::move(dependencies.now) : std::function<Date()>(&Date::now)),
      timeLocale_(dependencies.timeLocale ? std::move(dependencies.timeLocale)
                                          : std::function<std::string()>(&userTimeLocale)),
      lists_(dependencies.builtInLists ? std::move(*dependencies.builtInLists) : SiteList::builtInLists()) {
    // Both are raw pointers that this object does not own, and they are dereferenced later without
    // a null check.
    Q_ASSERT(daemon_ && filter_);
    // Loaded lists replace the built-in ones set above and are saved straight back. No sync starts
    // here, because syncsWithDaemon_ is still false.
    if (listStore_) setLists(listStore_->load().lists);
    // The baseline is taken before the signals are connected, so the first signal notifies only if
    // the level really moved.
    lastProtectionLevel_ = protectionLevel();
    connect(daemon_, &DaemonClient::statusChanged, this, &AppState::noteProtectionInputs);
    connect(daemon_, &DaemonClient::filterHealthChanged, this, &AppState::noteProtectionInputs);
    connect(filter_, &FilterInstaller::statusChanged, this, &AppState::noteProtectionInputs);
}

AppState::~AppState() = default;

std::unique_ptr<AppState> AppState::makeForApp(QObject* parent) {
    Dependencies dependencies;
    dependencies.daemon = &DaemonClient::shared();
    dependencies.filter = &FilterInstaller::shared();
    dependencies.listStore = std::make_shared<ListStore>(ListStore::defaultFileURL());
    return std::make_unique<AppState>(std::move(dependencies), parent);
}

// --- fields -------------------------------------------------------------

void AppState::setLists(std::vector<SiteList> lists) {
    if (lists != lists_) {
        lists_ = std::move(lists);
        // The cache must go before the signal, or a slot that reads listValues() would get the old
        // lists.
        listValuesCache_.reset();
        emit listsChanged();
        forgetListsThatLeft();
    }
    if (listStore_) {
        // The store logs a failed save; the lists stay in memory either way.
        [[maybe_unused]] const auto problem = listStore_->save(lists_);
    }
    restartListSync();
}

void AppState::forgetListsThatLeft() {
    // Looks the id up in lists_, so this has to run after the new lists are stored.
    if (!listTakingEntries_ || list(*listTakingEntries_)) return;
    listsLog_.notice("The app closes the add-entries dialog: its list {} is gone.", listTakingEntries_->text());
    setListTakingEntries(std::nullopt);
}

void AppState::setBlocks(std::vector<Block> blocks) {
    if (blocks == blocks_) return;
    blocks_ = std::move(blocks);
    emit blocksChanged();
}

void AppState::setSchedules(std::vector<Schedule> schedules) {
    if (schedules == schedules_) return;
    schedules_ = std::move(schedules);
    emit schedulesChanged();
}

void AppState::setCommandFailure(std::optional<std::string> text) {
    if (text == commandFailure_) return;
    commandFailure_ = std::move(text);
    emit commandFailureChanged();
}

void AppState::setListToOpen(std::optional<Uuid> id) {
    if (id == listToOpen_) return;
    listToOpen_ = id;
    emit listToOpenChanged();
}

// Compares the combined flag around the write, not the single field. If setup opens while a
// confirmation is showing, the flag is true before and after, and isShowingDialogChanged stays
// quiet.
template <typename Change>
void AppState::watchDialogFlag(Change&& change) {
    const bool before = isShowingDialog();
    change();
    if (isShowingDialog() != before) emit isShowingDialogChanged();
}

void AppState::setConfirmation(std::optional<Confirmation> confirmation) {
    // Holds a callback, so it cannot be compared: every write notifies.
    watchDialogFlag([&] { confirmation_ = std::move(confirmation); });
    emit confirmationChanged();
}

void AppState::setListTakingEntries(std::optional<Uuid> id) {
    if (id == listTakingEntries_) return;
    watchDialogFlag([&] { listTakingEntries_ = id; });
    emit listTakingEntriesChanged();
}

void AppState::setShowingSetup(bool showing) {
    if (showing == isShowingSetup_) return;
    watchDialogFlag([&] { isShowingSetup_ = showing; });
    emit isShowingSetupChanged();
}

void AppState::setRelease(std::optional<HardLockRelease> release) {
    if (release == release_) return;
    release_ = release;
    emit releaseChanged();
}

void AppState::setReleaseFailure(std::optional<std::string> text) {
    if (text == releaseFailure_) return;
    releaseFailure_ = std::move(text);
    emit releaseFailureChanged();
}

void AppState::setSyncsWithDaemon(bool value) {
    if (value == syncsWithDaemon_) return;
    syncsWithDaemon_ = value;
    emit syncsWithDaemonChanged();
}

bool AppState::isShowingDialog() const {
    return confirmation_.has_value() || listTakingEntries_.has_value() || isShowingSetup_;
}

ProtectionLevel AppState::protectionLevel() const {
    // The namespace is needed: inside the class the plain name finds this method, not the free
    // function.
    return kestrand::protectionLevel(filter_->status(), daemon_->status(), daemon_->filterHealth());
}

QString AppState::protectionLevelName() const {
    // The word is the enumerator's own name, so renaming an enumerator changes what QML receives.
    return QString::fromLatin1(QMetaEnum::fromType<ProtectionLevel>().valueToKey(static_cast<int>(protectionLevel())));
}

// Three input signals end here. Different inputs can give the same level, so the result is
// compared with the last one announced.
void AppState::noteProtectionInputs() {
    const auto level = protectionLevel();
    if (level == lastProtectionLevel_) return;
    lastProtectionLevel_ = level;
    emit protectionLevelChanged();
}

bool AppState::hasPendingListSync() const { return listSync_ && listSync_->isPending(); }

// --- plan mirror ----------------------------------------------------------

void AppState::apply(std::optional<BlockPlan> plan) {
    // An equal plan stops here: blocks_ is not rebuilt and no follower is told again.
    if (plan == plan_) return;
    // Must be worked out before the move below, while both plans can still be read. Gaining or
    // losing a plan counts as a change, which also keeps the comparison from dereferencing an
    // empty optional.
    const bool schedulesChanged = !plan_ || !plan || plan->schedules != plan_->schedules;
    // Known to differ: stored without a second comparison.
    plan_ = std::move(plan);
    // Slots called directly from this signal see the new plan but still the previous blocks and
    // schedules, which announce themselves afterwards.
    emit planChanged();
    // Without a plan the mirror is emptied, but passPlanOn is not reached, so the followers and
    // the filter's keep-on setting stay as they were.
    if (!plan_) {
        setBlocks({});
        setSchedules({});
        return;
    }
    setBlocks(mirroredBlocks(*plan_, now_()));
    if (schedulesChanged) {
        auto mirrored = mirroredSchedules(*plan_);
        for (const auto& sentence : mirrored.leftOut) log_.notice("{}", sentence);
        setSchedules(std::move(mirrored.schedules));
    }
    // Comes last because passPlanOn gives the notifier schedules_, which must already match the
    // plan.
    if (syncsWithDaemon_) passPlanOn(*plan_);
}

void AppState::passPlanOn(const BlockPlan& plan) {
    if (blockPage_) blockPage_->update(plan);
    if (scheduleNotifier_) scheduleNotifier_->update(schedules_, lists_);
    // Any block in the plan counts, whether or not it runs now. With no blocks and two schedules,
    // one switched on is enough for true; both off gives false.
    const bool needsFilter = !plan.blocks.empty() ||
                             std::any_of(plan.schedules.begin(), plan.schedules.end(),
                                         [](const PlannedSchedule& s) { return s.isOn; });
    filter_->setKeepOn(needsFilter);
}

void AppState::apply(std::optional<DaemonStatusSnapshot> snapshot) {
    const bool carriesPlan = snapshot && snapshot->plan;
    auto release = snapshot ? snapshot->release : std::nullopt;
    apply(snapshot ? std::move(snapshot->plan) : std::optional<BlockPlan>());
    setRelease(std::move(release));
    if (carriesPlan) {
        if (!lastSentLists_ || !equalsPlannedLists(*lastSentLists_, lists_)) {
            // Queued, so the sync starts from the event loop after this apply() has returned. Qt
            // drops the call if the object is destroyed first, and syncLists compares the lists
            // again before it sends.
            QMetaObject::invokeMethod(this, [this] { syncLists(); }, Qt::QueuedConnection);
        }
    } else {
        // A snapshot without a plan voids what was sent, so the next one with a plan sends the
        // lists again even if they did not change.
        lastSentLists_.reset();
    }
}

void AppState::startSyncingWithDaemon() {
    if (syncsWithDaemon_) return;
    // Set before the callback is installed, so the first snapshot already reaches the followers.
    setSyncsWithDaemon(true);
    daemon_->setOnRefresh([self = QPointer<AppState>(this)](std::optional<DaemonStatusSnapshot> snapshot) {
        if (self) self->apply(std::move(snapshot));
    });
}

// --- ticker and queries -----------------------------------------------------

void AppState::removeEndedBlocks(Date at) {
    // Changes the mirror but not plan_. If the service then reports the same plan, apply() returns
    // early and the ended block does not come back.
    if (auto kept = withoutEndedBlocks(blocks_, at)) setBlocks(std::move(*kept));
}

std::optional<Date> AppState::lockedUntil(const Schedule& schedule, Date at) const {
    return kestrand::lockedUntil(schedule, at, Calendar::current());
}

bool AppState::hasLongHardLock(Date at) const { return kestrand::hasLongHardLock(plan_, at, Calendar::current()); }

// Counted from plan_ at the time of the call, not from blocks_, so the number can change as time
// passes without a signal.
int AppState::blockedSiteCount() const { return static_cast<int>(kestrand::blockedSiteCount(plan_, now_())); }
int AppState::blockedAppCount() const { return static_cast<int>(kestrand::blockedAppCount(plan_, now_())); }

void AppState::runTicker() {
    if (ticker_) return;
    tick();
}

// Destroying the sleep cancels it, and the empty pointer lets runTicker() start again.
void AppState::stopTicker() { ticker_.reset(); }

void AppState::tick() {
    // The wait is worked out once per round. A plan that arrives during a sleep does not shorten
    // it and counts from the next round.
    ticker_ = clock_.sleep(tickerWait(plan_, now_()), [this] {
        // Repeats a plan that may be unchanged: apply() ignores equal plans, so this is how the
        // page hears that time has moved on.
        if (plan_ && blockPage_) blockPage_->update(*plan_);
        tick();
    });
}

}  // namespace kestrand
