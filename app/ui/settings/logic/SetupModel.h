#pragma once
// The setup's view model: the two steps, the two status-strip banners and
// the setup dialog with its "Check again", which runs one check at a time.

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "app/ui/settings/logic/SettingsServices.h"
#include "app/ui/settings/logic/SetupStep.h"

namespace kestrand::ui {

class SetupModel : public QObject {
    Q_OBJECT
    // {progress ("checking", "done", "needsAction"), state, instruction,
    //  actionTitle ("" without an action), action ("turnOn", "restart" or ""),
    //  busy (its command waits for the answer)}.
    Q_PROPERTY(QVariantMap daemonStep READ daemonStep NOTIFY changed)
    Q_PROPERTY(QVariantMap filterStep READ filterStep NOTIFY changed)
    Q_PROPERTY(bool showsDaemonBanner READ showsDaemonBanner NOTIFY changed)
    Q_PROPERTY(QString daemonBannerMessage READ daemonBannerMessage NOTIFY changed)
    Q_PROPERTY(QVariantMap daemonBannerStep READ daemonStep NOTIFY changed)
    Q_PROPERTY(bool showsFilterBanner READ showsFilterBanner NOTIFY changed)
    Q_PROPERTY(QString filterBannerMessage READ filterBannerMessage NOTIFY changed)
    Q_PROPERTY(QVariantMap filterBannerStep READ filterBannerStep NOTIFY changed)
    Q_PROPERTY(QString dialogTitle READ dialogTitle NOTIFY changed)
    Q_PROPERTY(QString dialogMessage READ dialogMessage CONSTANT)
    Q_PROPERTY(bool bothDone READ bothDone NOTIFY changed)
    Q_PROPERTY(QString closeTitle READ closeTitle NOTIFY changed)
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY changed)
    Q_PROPERTY(QString checkTitle READ checkTitle NOTIFY changed)

public:
    explicit SetupModel(SettingsServices& services, QObject* parent = nullptr);

    QVariantMap daemonStep() const;
    QVariantMap filterStep() const;
    QVariantMap filterBannerStep() const;
    bool showsDaemonBanner() const;
    QString daemonBannerMessage() const;
    bool showsFilterBanner() const;
    QString filterBannerMessage() const;
    QString dialogTitle() const;
    QString dialogMessage() const;
    bool bothDone() const;
    QString closeTitle() const;
    bool isChecking() const { return isChecking_; }
    QString checkTitle() const { return QString::fromStdString(SetupStep::checkButtonTitle(isChecking_)); }

    // The action button of the service's or the filter's step.
    Q_INVOKABLE void performDaemon();
    Q_INVOKABLE void performFilter();
    // The filter banner's action (its step takes the service as answering).
    Q_INVOKABLE void performFilterBanner();
    // "Details" in a banner.
    Q_INVOKABLE void showDetails() { services_.showSetup(); }
    Q_INVOKABLE void checkAgain();

public slots:
    void reload() { emit changed(); }

signals:
    void changed();

private:
    SetupStep daemon() const;
    SetupStep filter(bool serviceAnswers) const;
    void performFilterAction(std::optional<SetupStep::Action> action);

    SettingsServices& services_;
    bool isChecking_ = false;
};

}  // namespace kestrand::ui
