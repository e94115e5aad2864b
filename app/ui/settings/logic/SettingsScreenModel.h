#pragma once
// The Settings screen's view model: the protection card, whether the "Hard
// locks" section shows and the release card in it, and the General and
// Updates cards. It keeps no state of its own beyond the minute it judges
// at; the app calls reload() when anything it reads changes.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "app/ui/common/logic/MinuteClock.h"
#include "app/ui/settings/logic/SettingsServices.h"

namespace kestrand::ui {

class SettingsScreenModel : public QObject {
    Q_OBJECT
    // Protection status card.
    Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY changed)
    Q_PROPERTY(QString headerText READ headerText NOTIFY changed)
    Q_PROPERTY(bool alerting READ alerting NOTIFY changed)
    Q_PROPERTY(QString circle READ circle NOTIFY changed)
    Q_PROPERTY(QVariantMap filterRow READ filterRow NOTIFY changed)
    Q_PROPERTY(QVariantMap serviceRow READ serviceRow NOTIFY changed)
    // Hard locks.
    Q_PROPERTY(bool showsHardLocks READ showsHardLocks NOTIFY changed)
    Q_PROPERTY(QVariantMap release READ release NOTIFY changed)
    // A release command is on its way: the card's buttons wait for it.
    Q_PROPERTY(bool releaseBusy READ releaseBusy NOTIFY changed)
    // General and updates.
    Q_PROPERTY(bool loginItemOn READ loginItemOn NOTIFY changed)
    Q_PROPERTY(QString loginItemDetail READ loginItemDetail NOTIFY changed)
    Q_PROPERTY(bool notificationsOn READ notificationsOn NOTIFY changed)
    Q_PROPERTY(QString notificationsDetail READ notificationsDetail NOTIFY changed)
    Q_PROPERTY(bool automaticChecks READ automaticChecks NOTIFY changed)
    Q_PROPERTY(QString versionText READ versionText NOTIFY changed)
    Q_PROPERTY(QString lastCheckText READ lastCheckText NOTIFY changed)
    Q_PROPERTY(QString updatesNote READ updatesNote CONSTANT)

public:
    explicit SettingsScreenModel(SettingsServices& services, MinuteClock::Clock clock = {},
                                 QString locale = {}, QObject* parent = nullptr);

    QString headerTitle() const;
    QString headerText() const;
    bool alerting() const;
    // "accent", "tertiary" or "success".
    QString circle() const;
    // {badge, tone ("ok", "alert", "neutral"), message, fix (bool), busy
    //  (the filter's command waits for its answer)}.
    QVariantMap filterRow() const;
    QVariantMap serviceRow() const;

    bool showsHardLocks() const;
    // {statusLine, explanation, buttons [{title, filled, action}], hasDots,
    //  confirmed, ringed, dotsLabel, failure}.
    QVariantMap release() const;
    bool releaseBusy() const { return releaseBusy_; }

    bool loginItemOn() const { return services_.loginItemOn(); }
    QString loginItemDetail() const;
    bool notificationsOn() const { return services_.notificationsOn(); }
    QString notificationsDetail() const;
    bool automaticChecks() const { return services_.automaticChecks(); }
    QString versionText() const;
    QString lastCheckText() const;
    QString updatesNote() const;

    Q_INVOKABLE void fixFilter();
    Q_INVOKABLE void fixService();
    // A release button: "start" and "finish" ask first, the others go at
    // once. Nothing is sent while another release command runs, so one
    // press sends at most one command.
    Q_INVOKABLE void act(const QString& action);
    Q_INVOKABLE void setLoginItemOn(bool on);
    Q_INVOKABLE void setNotificationsOn(bool on);
    Q_INVOKABLE void setAutomaticChecks(bool on);

public slots:
    void reload() { emit changed(); }
    void tick() { clock_.tick(); }

signals:
    void changed();

private:
    void sendRelease(HardLockRelease::Action action);

    SettingsServices& services_;
    MinuteClock clock_;
    QString locale_;
    bool releaseBusy_ = false;
};

}  // namespace kestrand::ui
