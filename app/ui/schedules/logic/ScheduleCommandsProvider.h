#pragma once
// The one ScheduleCommands that the screen's QML type works on. The app's
// entry installs the adapter over its state object; the gallery and the
// Quick Tests install their fixtures. Until one is installed the screen sees
// no plan and every command fails.

#include "app/ui/common/logic/ChangeSignal.h"
#include "app/ui/schedules/logic/ScheduleCommands.h"

namespace kestrand::ui {

void installScheduleCommands(ScheduleCommands* commands);
ScheduleCommands& installedScheduleCommands();
bool hasInstalledScheduleCommands();
// Raised by whoever installed the commands when what they report changed.
ChangeSignal& scheduleCommandsChanged();

}  // namespace kestrand::ui
