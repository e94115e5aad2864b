#pragma once
// A stand-in for the app core in UI tests and the gallery: the fields the
// shell and the screens read, settable from QML (K.AppState) and from C++,
// and counters for the operations they call. It decides nothing; a test
// puts it in the state it needs.

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace kestrand::ui::testing {

// Every start call of the fakes, in order, so a test can check the launch
// task's order.
QStringList& startLog();

// The service client: status words as the screens see them.
class FakeDaemonClient : public QObject {
    Q_OBJECT
    // "connected", "damaged", "failed", "unknown", "notInstalled",
    // "notRunning", "needsApproval"
    Q_PROPERTY(QString status MEMBER status NOTIFY statusChanged)
    // The sentence of a failed status, or the damage report's texts.
    Q_PROPERTY(QString statusText MEMBER statusText NOTIFY statusChanged)
    Q_PROPERTY(QString filterHealth MEMBER filterHealth NOTIFY filterHealthChanged)
    Q_PROPERTY(int refreshCount MEMBER refreshCount NOTIFY countsChanged)
    Q_PROPERTY(int installCount MEMBER installCount NOTIFY countsChanged)
    Q_PROPERTY(int startCount MEMBER startCount NOTIFY countsChanged)
public:
    using QObject::QObject;
    QString status = QStringLiteral("unknown");
    QString statusText;
    QString filterHealth = QStringLiteral("unknown");
    int refreshCount = 0;
    int installCount = 0;
    int startCount = 0;

    Q_INVOKABLE void refresh() { ++refreshCount; emit countsChanged(); }
    Q_INVOKABLE void install() { ++installCount; emit countsChanged(); }
    Q_INVOKABLE void start() { ++startCount; startLog() << QStringLiteral("DaemonClient"); emit countsChanged(); }

signals:
    void statusChanged();
    void filterHealthChanged();
    void countsChanged();
};

// The filter installer.
class FakeFilterInstaller : public QObject {
    Q_OBJECT
    // "failed", "unknown", "off", "waitingForApproval",
    // "needsApplicationsFolder", "on"
    Q_PROPERTY(QString status MEMBER status NOTIFY statusChanged)
    Q_PROPERTY(QString statusText MEMBER statusText NOTIFY statusChanged)
    Q_PROPERTY(int refreshCount MEMBER refreshCount NOTIFY countsChanged)
    Q_PROPERTY(int activateCount MEMBER activateCount NOTIFY countsChanged)
    Q_PROPERTY(int startCount MEMBER startCount NOTIFY countsChanged)
public:
    using QObject::QObject;
    QString status = QStringLiteral("unknown");
    QString statusText;
    int refreshCount = 0;
    int activateCount = 0;
    int startCount = 0;

    Q_INVOKABLE void refresh() { ++refreshCount; emit countsChanged(); }
    Q_INVOKABLE void activate() { ++activateCount; emit countsChanged(); }
    Q_INVOKABLE void start() { ++startCount; startLog() << QStringLiteral("FilterInstaller"); emit countsChanged(); }

signals:
    void statusChanged();
    void countsChanged();
};

class FakeAppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* daemon READ daemon CONSTANT)
    Q_PROPERTY(QObject* filter READ filter CONSTANT)
    // Empty text: no failure.
    Q_PROPERTY(QString commandFailure MEMBER commandFailure NOTIFY commandFailureChanged)
    // Null, or {id, title, message, confirmTitle, cancelTitle}.
    Q_PROPERTY(QVariant confirmation MEMBER confirmation NOTIFY confirmationChanged)
    // Empty text: no list takes entries.
    Q_PROPERTY(QString listTakingEntries MEMBER listTakingEntries NOTIFY listTakingEntriesChanged)
    Q_PROPERTY(bool isShowingSetup MEMBER isShowingSetup NOTIFY isShowingSetupChanged)
    Q_PROPERTY(bool isShowingDialog READ isShowingDialog NOTIFY dialogsChanged)
    // Each {id, name, color, symbol, sites, apps}.
    Q_PROPERTY(QVariantList lists MEMBER lists NOTIFY listsChanged)
    // "working", "checking", "notWorking", "planLost", "filterBehind",
    // "filterUnreachable".
    Q_PROPERTY(QString protectionLevel MEMBER protectionLevel NOTIFY protectionLevelChanged)
    Q_PROPERTY(int confirmedCount MEMBER confirmedCount NOTIFY countsChanged)
    Q_PROPERTY(int syncStarts MEMBER syncStarts NOTIFY countsChanged)
    Q_PROPERTY(int tickerStarts MEMBER tickerStarts NOTIFY countsChanged)
    // For the blocks, lists and tray screens: the plan mirror as the real
    // state offers it (blocks as {id, name, listIds, lock, start, duration:
    // {kind, amount, unit, until}}), and every command as {ticket, name,
    // args}, answered by a test with finishCommand().
    Q_PROPERTY(bool hasPlan MEMBER hasPlan NOTIFY planChanged)
    Q_PROPERTY(QVariantList blocks MEMBER blocks NOTIFY planChanged)
    Q_PROPERTY(QVariantList schedules MEMBER schedules NOTIFY planChanged)
    Q_PROPERTY(int blockedSites MEMBER blockedSites NOTIFY planChanged)
    Q_PROPERTY(int blockedApps MEMBER blockedApps NOTIFY planChanged)
    Q_PROPERTY(QString listToOpen MEMBER listToOpen NOTIFY listToOpenChanged)
    Q_PROPERTY(QVariantList commands MEMBER commands NOTIFY countsChanged)
    Q_PROPERTY(int removeEndedCalls MEMBER removeEndedCalls NOTIFY countsChanged)

public:
    explicit FakeAppState(QObject* parent = nullptr);

    QObject* daemon() { return &daemon_; }
    QObject* filter() { return &filter_; }
    FakeDaemonClient& daemonClient() { return daemon_; }
    FakeFilterInstaller& filterInstaller() { return filter_; }
    bool isShowingDialog() const;

    QString commandFailure;
    QVariant confirmation;
    QString listTakingEntries;
    bool isShowingSetup = false;
    QVariantList lists;
    QString protectionLevel = QStringLiteral("checking");
    int confirmedCount = 0;
    int syncStarts = 0;
    int tickerStarts = 0;
    bool hasPlan = false;
    QVariantList blocks;
    QVariantList schedules;
    int blockedSites = 0;
    int blockedApps = 0;
    QString listToOpen;
    QVariantList commands;
    int removeEndedCalls = 0;

    // Back to a fresh state: no failure, no dialog, service and filter
    // unknown, the three built-in lists.
    Q_INVOKABLE void reset();
    Q_INVOKABLE QVariant list(const QString& id) const;
    // Sets a question as a screen would.
    Q_INVOKABLE void ask(const QString& title, const QString& message, const QString& confirmTitle,
                         const QString& cancelTitle);
    // The two ways out of the confirmation dialog.
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void cancelConfirmation();
    Q_INVOKABLE void startSyncingWithDaemon() { ++syncStarts; startLog() << QStringLiteral("sync"); emit countsChanged(); }
    Q_INVOKABLE void runTicker() { ++tickerStarts; startLog() << QStringLiteral("ticker"); emit countsChanged(); }
    // The start calls so far, joined by " ".
    Q_INVOKABLE QString startOrder() const { return startLog().join(QLatin1Char(' ')); }

    // The screens' surface of the real state; it records, it decides nothing.
    Q_INVOKABLE int blockedSiteCount() const { return blockedSites; }
    Q_INVOKABLE int blockedAppCount() const { return blockedApps; }
    Q_INVOKABLE QVariantList listsOfBlock(const QVariant& block) const;
    Q_INVOKABLE void removeEndedBlocks(const QDateTime&) { ++removeEndedCalls; emit countsChanged(); }
    Q_INVOKABLE QVariant foreverDuration() const;
    Q_INVOKABLE QVariant timedDuration(qint64 amount, const QString& unit) const;
    Q_INVOKABLE int startBlock(const QStringList& listIDs, const QString& lock, const QVariant& duration,
                               const QDateTime& start);
    Q_INVOKABLE int stopBlock(const QString& blockID);
    // Answers a recorded command: commandFinished(ticket, ok).
    Q_INVOKABLE void finishCommand(int ticket, bool ok) { emit commandFinished(ticket, ok); }
    Q_INVOKABLE QString askConfirmation(const QString& title, const QString& message, const QString& confirmTitle,
                                        const QString& cancelTitle);
    // Replaces the list with the same id.
    Q_INVOKABLE void setList(const QVariant& list);
    Q_INVOKABLE void addSites(const QStringList& hosts, const QString& listID);
    Q_INVOKABLE void addApps(const QVariantList& apps, const QString& listID);

signals:
    void commandFailureChanged();
    void confirmationChanged();
    void listTakingEntriesChanged();
    void isShowingSetupChanged();
    void dialogsChanged();
    void listsChanged();
    void protectionLevelChanged();
    void countsChanged();
    void planChanged();
    void listToOpenChanged();
    void commandFinished(int ticket, bool ok);
    void confirmationAccepted(const QString& id);

private:
    int record(const QString& name, const QVariantList& args);

    FakeDaemonClient daemon_;
    FakeFilterInstaller filter_;
    int nextQuestion_ = 1;
    int nextTicket_ = 1;
};

// The other services the shell calls: counters only.
class FakeServices : public QObject {
    Q_OBJECT
    Q_PROPERTY(int updateChecks MEMBER updateChecks NOTIFY countsChanged)
    Q_PROPERTY(int supportMails MEMBER supportMails NOTIFY countsChanged)
    Q_PROPERTY(int diagnosticsCopies MEMBER diagnosticsCopies NOTIFY countsChanged)
    Q_PROPERTY(int starts MEMBER starts NOTIFY countsChanged)
    // Support: a support address is set, so the mail is offered.
    Q_PROPERTY(bool canEmail MEMBER canEmail NOTIFY countsChanged)
    // Updater: what its next check has to say (empty: nothing).
    Q_PROPERTY(QString checkNote MEMBER checkNote NOTIFY countsChanged)
public:
    QString checkNote;
    Q_INVOKABLE void dismissCheckNote() { checkNote.clear(); emit countsChanged(); }
    bool canEmail = true;
    using QObject::QObject;
    int updateChecks = 0;
    int supportMails = 0;
    int diagnosticsCopies = 0;
    int starts = 0;
    Q_INVOKABLE void checkNow() { ++updateChecks; emit countsChanged(); }
    Q_INVOKABLE void emailSupport() { ++supportMails; emit countsChanged(); }
    Q_INVOKABLE void copyDiagnostics() { ++diagnosticsCopies; emit countsChanged(); }
    Q_INVOKABLE void start() {
        ++starts;
        startLog() << objectName();
        emit countsChanged();
    }
signals:
    void countsChanged();
};

// Registers one fake state and the fake services as K.AppState, K.Updater,
// K.Support, K.BlockPage, K.LoginItem and K.ScheduleNotifier; returns the state.
FakeAppState* registerFakeCore();

}  // namespace kestrand::ui::testing
