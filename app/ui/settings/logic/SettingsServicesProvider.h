#pragma once
// The one SettingsServices that the Settings screen's and the setup's QML
// types work on; installed by the app's entry, the gallery or a test.
// Until one is installed every part reads as not known yet.

#include "app/ui/common/logic/ChangeSignal.h"
#include "app/ui/settings/logic/SettingsServices.h"

namespace kestrand::ui {

void installSettingsServices(SettingsServices* services);
SettingsServices& installedSettingsServices();
bool hasInstalledSettingsServices();
// Raised by whoever installed the services when what they report changed.
ChangeSignal& settingsServicesChanged();

}  // namespace kestrand::ui
