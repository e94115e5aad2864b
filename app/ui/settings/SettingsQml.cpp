#include "app/ui/settings/SettingsQml.h"

#include "app/ui/kit/KitEngine.h"
#include "app/ui/settings/AppStateSettingsServices.h"
#include "app/ui/settings/logic/SettingsServicesProvider.h"

namespace kestrand::ui {

namespace {

// As for the Schedules screen: the adapter over the state object the app's
// entry offers, with the login item, notifier and updater it offers.
SettingsServices& servicesForScreen() {
    if (!hasInstalledSettingsServices()) {
        if (auto* state = qobject_cast<AppState*>(coreObject("AppState"))) {
            installAppStateSettingsServices(
                *state, {coreObject("LoginItem"), coreObject("ScheduleNotifier"), coreObject("Updater")});
        }
    }
    return installedSettingsServices();
}

}  // namespace

SettingsScreen::SettingsScreen(QObject* parent) : SettingsScreenModel(servicesForScreen(), {}, {}, parent) {
    connect(&settingsServicesChanged(), &ChangeSignal::changed, this, &SettingsScreenModel::reload);
}

Setup::Setup(QObject* parent) : SetupModel(servicesForScreen(), parent) {
    connect(&settingsServicesChanged(), &ChangeSignal::changed, this, &SetupModel::reload);
}

}  // namespace kestrand::ui
