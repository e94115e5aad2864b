#pragma once
// The Schedules and Settings screens' fixture types for QML
// (import Kestrand.Fixtures): ScheduleFixture, SettingsFixture, the
// installed apps of the add-to-list dialog, AppsFixture, and MouseEvents
// and KeyEvents for presses one at a time (a key's auto-repeat too).

namespace kestrand::ui::testing {

void registerScreenFixtures();

}  // namespace kestrand::ui::testing
