#pragma once
// The Schedules and Settings screens' fixture types for QML
// (import Kestrand.Fixtures): ScheduleFixture, SettingsFixture, the
// installed apps of the add-to-list dialog, AppsFixture, and MouseEvents
// for presses one at a time.

namespace kestrand::ui::testing {

void registerScreenFixtures();

}  // namespace kestrand::ui::testing
