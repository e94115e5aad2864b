#pragma once
// The Settings screen's and the setup's services for the gallery and the
// Quick Tests, set from QML (import Kestrand.Fixtures). Declared before the
// screen in a file, it installs itself and fixes the clock; it records each
// call in `calls` and each question in `questionTitle`.

#include <QObject>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

#include "app/ui/settings/logic/SettingsServices.h"

namespace kestrand::ui::testing {

class SettingsFixture : public QObject, public SettingsServices {
    Q_OBJECT
    // The words of DaemonClient.Status and FilterInstaller.Status, and of
    // FilterHealth; `*Text` is a failure's sentence or a damage's reason.
    Q_PROPERTY(QString serviceStatus MEMBER serviceStatus_ NOTIFY changed)
    Q_PROPERTY(QString serviceText MEMBER serviceText_ NOTIFY changed)
    // Why the service's plan in force is not on disk; empty: it is.
    Q_PROPERTY(QString serviceSaveProblem MEMBER serviceSaveProblem_ NOTIFY changed)
    Q_PROPERTY(QString filterStatus MEMBER filterStatus_ NOTIFY changed)
    Q_PROPERTY(QString filterText MEMBER filterText_ NOTIFY changed)
    Q_PROPERTY(QString health MEMBER health_ NOTIFY changed)
    Q_PROPERTY(QString supportAddress MEMBER supportAddress_ NOTIFY changed)
    // The wall-clock time in Europe/Berlin.
    Q_PROPERTY(QString now READ nowText WRITE setNowText NOTIFY changed)
    // A release started this many days before `now` at 09:00 (-1: none),
    // with so many days confirmed.
    Q_PROPERTY(int releaseStartedDaysAgo MEMBER releaseStartedDaysAgo_ NOTIFY changed)
    Q_PROPERTY(int confirmedDays MEMBER confirmedDays_ NOTIFY changed)
    Q_PROPERTY(QString releaseFailure MEMBER releaseFailure_ NOTIFY changed)
    Q_PROPERTY(bool longHardLock MEMBER longHardLock_ NOTIFY changed)
    Q_PROPERTY(bool loginOn MEMBER loginOn_ NOTIFY changed)
    Q_PROPERTY(QString loginFailure MEMBER loginFailure_ NOTIFY changed)
    Q_PROPERTY(bool notifyOn MEMBER notifyOn_ NOTIFY changed)
    Q_PROPERTY(bool notifyAllowed MEMBER notifyAllowed_ NOTIFY changed)
    Q_PROPERTY(bool checks MEMBER checks_ NOTIFY changed)
    // Minutes before `now` of the last update check (-1: never).
    Q_PROPERTY(int lastCheckMinutesAgo MEMBER lastCheckMinutesAgo_ NOTIFY changed)
    Q_PROPERTY(QStringList calls READ calls NOTIFY changed)
    Q_PROPERTY(QString questionTitle READ questionTitle NOTIFY changed)
    Q_PROPERTY(int pendingChecks READ pendingChecks NOTIFY changed)
    // Release commands are answered at once unless held; a held one waits
    // for replyRelease(). An answered confirm counts one more confirmed day.
    Q_PROPERTY(bool holdsReleaseReplies MEMBER holdsReleaseReplies_ NOTIFY changed)
    // Setup commands of the service and the filter are answered at once
    // unless held; a held one keeps its part busy until replySetup(), as
    // the service client and the filter installer do.
    Q_PROPERTY(bool holdsSetupReplies MEMBER holdsSetupReplies_ NOTIFY changed)

public:
    explicit SettingsFixture(QObject* parent = nullptr);
    ~SettingsFixture() override;

    QString nowText() const { return nowText_; }
    void setNowText(const QString& text);
    QStringList calls() const { return calls_; }
    QString questionTitle() const { return questionTitle_; }
    int pendingChecks() const { return static_cast<int>(checks_done_.size()); }

    Q_INVOKABLE void confirm();
    Q_INVOKABLE void cancel();
    // Both parts answered the check.
    Q_INVOKABLE void finishCheck();
    // The service answers the oldest held release command.
    Q_INVOKABLE void replyRelease();
    // Both parts' held setup commands are answered.
    Q_INVOKABLE void replySetup();

    ServiceState service() const override;
    FilterState filter() const override;
    FilterHealth filterHealth() const override;
    ProtectionLevel protectionLevel() const override;
    HelpPlaces places() const override;
    void installService() override { startSetupCommand("installService", serviceBusy_); }
    void turnOnFilter() override { startSetupCommand("turnOnFilter", filterBusy_); }
    void restartFilter() override { startSetupCommand("restartFilter", filterBusy_); }
    bool serviceBusy() const override { return serviceBusy_; }
    bool filterBusy() const override { return filterBusy_; }
    void showSetup() override { record("showSetup"); }
    void checkAgain(std::function<void()> done) override;
    std::optional<HardLockRelease> release() const override;
    std::optional<std::string> releaseFailure() const override;
    bool hasLongHardLock(Date) const override { return longHardLock_; }
    void changeRelease(HardLockRelease::Action action, std::function<void()> done) override;
    void askConfirmation(const ConfirmationText& text, std::function<void()> action) override;
    bool loginItemOn() const override { return loginOn_; }
    std::optional<std::string> loginItemFailure() const override;
    void setLoginItemOn(bool on) override { record(on ? "loginOn" : "loginOff"); }
    bool notificationsOn() const override { return notifyOn_; }
    bool notificationsAllowed() const override { return notifyAllowed_; }
    void setNotificationsOn(bool on) override { record(on ? "notifyOn" : "notifyOff"); }
    bool automaticChecks() const override { return checks_; }
    void setAutomaticChecks(bool on) override { record(on ? "checksOn" : "checksOff"); }
    std::optional<Date> lastUpdateCheck() const override;
    std::optional<std::string> appInfoText() const override;

signals:
    void changed();

private:
    void record(const char* call);
    void startSetupCommand(const char* call, bool& busy);
    void touched();

    QString serviceStatus_ = QStringLiteral("connected");
    QString serviceText_;
    QString serviceSaveProblem_;
    QString filterStatus_ = QStringLiteral("on");
    QString filterText_;
    QString health_ = QStringLiteral("enforcing");
    QString supportAddress_;
    QString nowText_;
    Date now_;
    int releaseStartedDaysAgo_ = -1;
    int confirmedDays_ = 1;
    QString releaseFailure_;
    bool longHardLock_ = false;
    bool loginOn_ = false;
    QString loginFailure_;
    bool notifyOn_ = true;
    bool notifyAllowed_ = true;
    bool checks_ = true;
    int lastCheckMinutesAgo_ = -1;
    QStringList calls_;
    QString questionTitle_;
    std::function<void()> questionAction_;
    std::vector<std::function<void()>> checks_done_;
    bool holdsReleaseReplies_ = false;
    bool holdsSetupReplies_ = false;
    bool serviceBusy_ = false;
    bool filterBusy_ = false;
    std::vector<std::function<void()>> release_replies_;
};

}  // namespace kestrand::ui::testing
