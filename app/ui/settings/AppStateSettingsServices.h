#pragma once
// The Settings screen's and the setup's services over the app's state
// object, its service client and filter installer, and the login item, the
// schedule notifier and the updater (read through their QML properties
// isOn/failure, isOn/isAllowed and automaticChecks/lastCheck). The app's
// entry installs one for the life of the process.

#include <QObject>
#include <QPointer>

#include "app/core/AppState.h"
#include "app/ui/settings/logic/SettingsServices.h"

namespace kestrand::ui {

class AppStateSettingsServices : public QObject, public SettingsServices {
    Q_OBJECT

public:
    struct Others {
        QObject* loginItem = nullptr;
        QObject* notifier = nullptr;
        QObject* updater = nullptr;
    };

    AppStateSettingsServices(AppState& state, Others others, QObject* parent = nullptr);

    ServiceState service() const override;
    FilterState filter() const override;
    FilterHealth filterHealth() const override { return state_.daemon()->filterHealth(); }
    ProtectionLevel protectionLevel() const override;
    HelpPlaces places() const override;
    void installService() override { state_.daemon()->install(); }
    void turnOnFilter() override { state_.filter()->activate(); }
    void restartFilter() override { state_.filter()->restart(); }
    bool serviceBusy() const override { return state_.daemon()->isInstalling(); }
    bool filterBusy() const override { return state_.filter()->isBusy(); }
    void showSetup() override { state_.setShowingSetup(true); }
    void checkAgain(std::function<void()> done) override;

    std::optional<HardLockRelease> release() const override { return state_.release(); }
    std::optional<std::string> releaseFailure() const override { return state_.releaseFailure(); }
    bool hasLongHardLock(Date at) const override { return state_.hasLongHardLock(at); }
    void changeRelease(HardLockRelease::Action action, std::function<void()> done) override {
        state_.changeRelease(action, std::move(done));
    }
    void askConfirmation(const ConfirmationText& text, std::function<void()> action) override;

    bool loginItemOn() const override;
    std::optional<std::string> loginItemFailure() const override;
    void setLoginItemOn(bool on) override;
    bool notificationsOn() const override;
    bool notificationsAllowed() const override;
    void setNotificationsOn(bool on) override;
    bool automaticChecks() const override;
    void setAutomaticChecks(bool on) override;
    std::optional<Date> lastUpdateCheck() const override;
    std::optional<std::string> appInfoText() const override;

private:
    AppState& state_;
    QPointer<QObject> loginItem_;
    QPointer<QObject> notifier_;
    QPointer<QObject> updater_;
};

// Makes an adapter (owned by the state) the installed SettingsServices and
// raises settingsServicesChanged whenever anything it reads changes.
void installAppStateSettingsServices(AppState& state, AppStateSettingsServices::Others others);

}  // namespace kestrand::ui
