#pragma once
// The app's one state object. Every screen reads it and every change that
// reaches the background service goes through it. It holds the user's
// lists (saved on every change and sent to the service 0.3 s after the
// last one), a mirror of the plan the service last reported (as `blocks`
// and `schedules` in editing form), the release request, the texts of the
// last failed command and release action, and the fields the screens use
// for their dialogs.
//
// Main thread only. Every observed field has its own NOTIFY signal and an
// equal write does not notify, except `confirmation` (every write
// notifies); a write of `lists` saves and restarts the sync also when it
// is equal.
//
// For QML (value types in StateValues.h; ids are UUID text, dates
// QDateTime, lock words "soft"/"hard"):
// - commands are asynchronous: startBlock, stopBlock, saveSchedule,
//   setSchedule, deleteSchedule and changeRelease return a ticket at once
//   and emit commandFinished(ticket, ok) when the reply has been applied
//   (ok: commandFailure, or for changeRelease releaseFailure, is empty);
//   a screen awaits its own ticket. The C++ forms take a callback instead.
// - the confirmation dialog reads `confirmation` (null or a Confirmation),
//   calls confirm() or cancelConfirmation(); a screen asks with
//   askConfirmation(...) and learns the answer from confirmationAccepted.
//
// The C++ side (services, tests, QML wrappers) reads and writes the model
// records directly (lists(), plan(), blockList(), ...).

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Confirmation.h"
#include "app/core/ContinuousClock.h"
#include "app/core/DaemonClient.h"
#include "app/core/FilterInstaller.h"
#include "app/core/PlanFollowers.h"
#include "app/core/ProtectionLevel.h"
#include "app/core/StateValues.h"
#include "app/model/Block.h"
#include "app/model/ListStore.h"
#include "app/model/Schedule.h"
#include "app/model/SiteList.h"
#include "messages/DaemonStatusSnapshot.h"
#include "plan/BlockPlan.h"
#include "plan/HardLockRelease.h"
#include "plan/PlannedList.h"
#include "platform/Date.h"
#include "platform/Log.h"

namespace kestrand {

class AppState : public QObject {
    Q_OBJECT
    // SiteListValue values, built-in and own, in display order. Writing
    // saves them and restarts the list sync.
    Q_PROPERTY(QVariantList lists READ listValues WRITE setListValues NOTIFY listsChanged)
    // Whether the service has reported a plan (the mirror below is filled).
    Q_PROPERTY(bool hasPlan READ hasPlan NOTIFY planChanged)
    // BlockValue values: the plan's blocks that ran when it arrived.
    Q_PROPERTY(QVariantList blocks READ blockValues NOTIFY blocksChanged)
    // ScheduleValue values, in plan order.
    Q_PROPERTY(QVariantList schedules READ scheduleValues NOTIFY schedulesChanged)
    // Empty when the last command went through. The status strip's OK
    // writes "".
    Q_PROPERTY(QString commandFailure READ commandFailureText WRITE setCommandFailureText NOTIFY commandFailureChanged)
    // A list id the Lists screen is to select next, or "".
    Q_PROPERTY(QString listToOpen READ listToOpenText WRITE setListToOpenText NOTIFY listToOpenChanged)
    // A Confirmation, or null.
    Q_PROPERTY(QVariant confirmation READ confirmationValue NOTIFY confirmationChanged)
    // The list whose add-entries dialog is open, or "".
    Q_PROPERTY(QString listTakingEntries READ listTakingEntriesText WRITE setListTakingEntriesText NOTIFY
                   listTakingEntriesChanged)
    Q_PROPERTY(kestrand::DaemonClient* daemon READ daemon CONSTANT)
    Q_PROPERTY(kestrand::FilterInstaller* filter READ filter CONSTANT)
    Q_PROPERTY(bool isShowingSetup READ isShowingSetup WRITE setShowingSetup NOTIFY isShowingSetupChanged)
    // A ReleaseValue, or null.
    Q_PROPERTY(QVariant release READ releaseValue NOTIFY releaseChanged)
    Q_PROPERTY(QString releaseFailure READ releaseFailureText WRITE setReleaseFailureText NOTIFY releaseFailureChanged)
    Q_PROPERTY(bool syncsWithDaemon READ syncsWithDaemon NOTIFY syncsWithDaemonChanged)
    Q_PROPERTY(bool isShowingDialog READ isShowingDialog NOTIFY isShowingDialogChanged)
    // From the filter's status, the service's status and the filter health.
    Q_PROPERTY(kestrand::Protection::Level protectionLevel READ protectionLevel NOTIFY protectionLevelChanged)
    // The same as its word: "working", "checking", "notWorking", "planLost",
    // "filterBehind", "filterUnreachable".
    Q_PROPERTY(QString protectionLevelName READ protectionLevelName NOTIFY protectionLevelChanged)

public:
    struct Dependencies {
        DaemonClient* daemon = nullptr;       // required
        FilterInstaller* filter = nullptr;    // required
        // Where the lists are loaded from and saved to; none: never loaded
        // or saved.
        std::shared_ptr<const ListStore> listStore;
        ContinuousClock* clock = nullptr;     // none: the system's
        std::function<Date()> now;            // none: Date::now
        // The ICU locale whose region decides the weekend in block names;
        // none: the user's LC_TIME / LANG.
        std::function<std::string()> timeLocale;
        // The built-in lists; none: SiteList::builtInLists().
        std::optional<std::vector<SiteList>> builtInLists;
    };

    using CommandDone = std::function<void(bool ok)>;

    static constexpr const char* noAnswerText =
        "The background service does not answer, so Kestrand cannot make this change.";
    static constexpr std::chrono::milliseconds listSyncDelay{300};

    explicit AppState(Dependencies dependencies, QObject* parent = nullptr);
    ~AppState() override;

    // The app's entry: the shared service client and filter installer, the
    // list store at its default place.
    static std::unique_ptr<AppState> makeForApp(QObject* parent = nullptr);

    // Services that follow the plan (set once at launch; may stay unset).
    void setBlockPage(BlockPageUpdates* blockPage) { blockPage_ = blockPage; }
    void setScheduleNotifier(ScheduleUpdates* notifier) { scheduleNotifier_ = notifier; }

    // --- model-level state (C++) ---------------------------------------
    const std::vector<SiteList>& lists() const { return lists_; }
    void setLists(std::vector<SiteList> lists);
    const std::optional<BlockPlan>& plan() const { return plan_; }
    const std::vector<Block>& blockList() const { return blocks_; }
    const std::vector<Schedule>& scheduleList() const { return schedules_; }
    const std::optional<std::string>& commandFailure() const { return commandFailure_; }
    void setCommandFailure(std::optional<std::string> text);
    const std::optional<Uuid>& listToOpen() const { return listToOpen_; }
    void setListToOpen(std::optional<Uuid> id);
    const std::optional<Confirmation>& confirmation() const { return confirmation_; }
    void setConfirmation(std::optional<Confirmation> confirmation);
    const std::optional<Uuid>& listTakingEntries() const { return listTakingEntries_; }
    void setListTakingEntries(std::optional<Uuid> id);
    const std::optional<HardLockRelease>& release() const { return release_; }
    const std::optional<std::string>& releaseFailure() const { return releaseFailure_; }
    void setReleaseFailure(std::optional<std::string> text);
    const std::optional<std::vector<PlannedList>>& lastSentLists() const { return lastSentLists_; }
    bool hasPendingListSync() const;
    const ListStore* listStore() const { return listStore_.get(); }

    DaemonClient* daemon() const { return daemon_; }
    FilterInstaller* filter() const { return filter_; }
    bool isShowingSetup() const { return isShowingSetup_; }
    void setShowingSetup(bool showing);
    bool syncsWithDaemon() const { return syncsWithDaemon_; }
    bool isShowingDialog() const;
    bool hasPlan() const { return plan_.has_value(); }
    ProtectionLevel protectionLevel() const;
    QString protectionLevelName() const;

    // --- plan mirror ----------------------------------------------------
    // By value: a plan of 50 blocks over 100,000 hosts is moved, not copied.
    void apply(std::optional<BlockPlan> plan);
    void apply(std::optional<DaemonStatusSnapshot> snapshot);
    Q_INVOKABLE void startSyncingWithDaemon();

    // --- commands (C++) -------------------------------------------------
    void startBlock(const std::vector<Uuid>& listIDs, LockMode lock, const BlockDuration& duration, Date start,
                    CommandDone done = {});
    void stopBlock(const Uuid& id, std::function<void()> done = {});
    void saveSchedule(const Schedule& schedule, CommandDone done = {});
    void setSchedule(const Uuid& id, bool on, std::function<void()> done = {});
    void deleteSchedule(const Uuid& id, CommandDone done = {});
    void changeRelease(HardLockRelease::Action action, std::function<void()> done = {});

    // The name for a new block: the base, or the base followed by " 2",
    // " 3", ... when blocks already carry it.
    std::string blockName(const std::string& base) const;
    PlannedBlock plannedBlock(const Block& block) const;
    PlannedSchedule plannedSchedule(const Schedule& schedule) const;

    // --- lists (C++) ----------------------------------------------------
    std::vector<PlannedList> plannedLists() const;
    void restartListSync();
    void syncLists(std::function<void()> done = {});
    void addSites(const std::vector<std::string>& hosts, const Uuid& listID);
    void addApps(const std::vector<BlockedApp>& apps, const Uuid& listID);
    std::optional<SiteList> list(const Uuid& id) const;
    std::vector<SiteList> lists(const Block& block) const;
    std::vector<SiteList> lists(const Schedule& schedule) const;
    std::optional<Block> runningBlock(const Uuid& listID, Date at) const;

    // --- ticker and queries (C++) ---------------------------------------
    void removeEndedBlocks(Date at);
    std::optional<Date> lockedUntil(const Schedule& schedule, Date at) const;
    bool hasLongHardLock(Date at) const;
    // Distinct hosts / apps of the plan's blocks that run now.
    Q_INVOKABLE int blockedSiteCount() const;
    Q_INVOKABLE int blockedAppCount() const;
    // Runs until stopTicker(): wakes at the plan's next change (clamped to
    // 1...60 s on the continuous clock) and hands the plan to the block page.
    Q_INVOKABLE void runTicker();
    Q_INVOKABLE void stopTicker();
    bool isTickerRunning() const { return ticker_ != nullptr; }

    // --- QML forms ------------------------------------------------------
    QVariantList listValues() const;
    void setListValues(const QVariantList& values);
    QVariantList blockValues() const;
    QVariantList scheduleValues() const;
    QString commandFailureText() const;
    void setCommandFailureText(const QString& text);
    QString listToOpenText() const;
    void setListToOpenText(const QString& id);
    QVariant confirmationValue() const;
    QString listTakingEntriesText() const;
    void setListTakingEntriesText(const QString& id);
    QVariant releaseValue() const;
    QString releaseFailureText() const;
    void setReleaseFailureText(const QString& text);

    // Replaces the list with the same id (a binding to one element).
    Q_INVOKABLE void setList(const QVariant& list);
    // A new own list (no name, the next colour), not yet in `lists`.
    Q_INVOKABLE QVariant newOwnList() const;
    // SiteListValue or null.
    Q_INVOKABLE QVariant list(const QString& id) const;
    Q_INVOKABLE QVariantList listsOfBlock(const QVariant& block) const;
    Q_INVOKABLE QVariantList listsOfSchedule(const QVariant& schedule) const;
    // BlockValue or null.
    Q_INVOKABLE QVariant runningBlock(const QString& listID, const QDateTime& at) const;
    // Invalid when none.
    Q_INVOKABLE QDateTime lockedUntil(const QVariant& schedule, const QDateTime& at) const;
    Q_INVOKABLE bool hasLongHardLock(const QDateTime& at) const;
    Q_INVOKABLE void removeEndedBlocks(const QDateTime& at);
    Q_INVOKABLE void addSites(const QStringList& hosts, const QString& listID);
    // BlockedAppValue values.
    Q_INVOKABLE void addApps(const QVariantList& apps, const QString& listID);
    Q_INVOKABLE void restartListSyncNow() { restartListSync(); }

    // Values the forms build before a command.
    Q_INVOKABLE QVariant timedDuration(qint64 amount, const QString& unit) const;
    Q_INVOKABLE QVariant foreverDuration() const;
    Q_INVOKABLE QVariant newScheduleDraft() const;
    Q_INVOKABLE QVariantList scheduleTemplates() const;
    Q_INVOKABLE QVariant newTimeRange(int start, int end) const;

    // Commands; each returns its ticket (see commandFinished).
    Q_INVOKABLE int startBlock(const QStringList& listIDs, const QString& lock, const QVariant& duration,
                               const QDateTime& start);
    Q_INVOKABLE int stopBlock(const QString& blockID);
    Q_INVOKABLE int saveSchedule(const QVariant& schedule);
    Q_INVOKABLE int setSchedule(const QString& scheduleID, bool on);
    Q_INVOKABLE int deleteSchedule(const QString& scheduleID);
    // "start", "confirm", "cancel", "finish", "debugNextDay",
    // "debugSkipToEnd", "debugClearAll".
    Q_INVOKABLE int changeRelease(const QString& action);

    // Asks a yes/no question without an action of its own; returns its id.
    Q_INVOKABLE QString askConfirmation(const QString& title, const QString& message, const QString& confirmTitle,
                                        const QString& cancelTitle);
    // Clears the question, runs its action and emits confirmationAccepted.
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void cancelConfirmation();

signals:
    void listsChanged();
    void planChanged();
    void blocksChanged();
    void schedulesChanged();
    void commandFailureChanged();
    void listToOpenChanged();
    void confirmationChanged();
    void listTakingEntriesChanged();
    void isShowingSetupChanged();
    void releaseChanged();
    void releaseFailureChanged();
    void syncsWithDaemonChanged();
    void isShowingDialogChanged();
    void protectionLevelChanged();
    void commandFinished(int ticket, bool ok);
    void confirmationAccepted(const QString& id);

private:
    enum class FailureField { command, release };

    void setBlocks(std::vector<Block> blocks);
    void setSchedules(std::vector<Schedule> schedules);
    void setRelease(std::optional<HardLockRelease> release);
    void setSyncsWithDaemon(bool value);
    void passPlanOn(const BlockPlan& plan);
    void applyCommandOutcome(DaemonClient::CommandOutcome outcome, FailureField field);
    void sendCommand(const std::string& name, const std::string& selector, ipc::Json args, FailureField field,
                     std::function<void()> done);
    void dropEncodingFailure(FailureField field, std::function<void()> done);
    void forgetListsThatLeft();
    void tick();
    int nextTicket();
    void finishTicketLater(int ticket, bool ok);
    template <typename Change>
    void watchDialogFlag(Change&& change);
    void noteProtectionInputs();

    DaemonClient* daemon_;
    FilterInstaller* filter_;
    std::shared_ptr<const ListStore> listStore_;
    ContinuousClock& clock_;
    std::function<Date()> now_;
    std::function<std::string()> timeLocale_;
    Log log_{"daemon"};
    Log listsLog_{"lists"};
    BlockPageUpdates* blockPage_ = nullptr;
    ScheduleUpdates* scheduleNotifier_ = nullptr;

    std::vector<SiteList> lists_;
    std::optional<BlockPlan> plan_;
    std::vector<Block> blocks_;
    std::vector<Schedule> schedules_;
    std::optional<std::string> commandFailure_;
    std::optional<Uuid> listToOpen_;
    std::optional<Confirmation> confirmation_;
    std::optional<Uuid> listTakingEntries_;
    bool isShowingSetup_ = false;
    std::optional<HardLockRelease> release_;
    std::optional<std::string> releaseFailure_;
    bool syncsWithDaemon_ = false;
    std::unique_ptr<ContinuousClock::Sleep> listSync_;
    std::optional<std::vector<PlannedList>> lastSentLists_;
    std::unique_ptr<ContinuousClock::Sleep> ticker_;
    ProtectionLevel lastProtectionLevel_ = ProtectionLevel::checking;
    int lastTicket_ = 0;

    // The QML form of `lists`, rebuilt only when the lists change.
    mutable std::optional<QVariantList> listValuesCache_;
};

}  // namespace kestrand
