#include "app/ui/settings/SettingsQml.h"

#include "app/ui/settings/logic/SettingsServicesProvider.h"

namespace kestrand::ui {

SettingsScreen::SettingsScreen(QObject* parent) : SettingsScreenModel(installedSettingsServices(), {}, {}, parent) {
    connect(&settingsServicesChanged(), &ChangeSignal::changed, this, &SettingsScreenModel::reload);
}

Setup::Setup(QObject* parent) : SetupModel(installedSettingsServices(), parent) {
    connect(&settingsServicesChanged(), &ChangeSignal::changed, this, &SetupModel::reload);
}

}  // namespace kestrand::ui
