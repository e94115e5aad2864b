#pragma once
// The Schedules and Settings screens' fixture types for QML
// (import Kestrand.Fixtures): ScheduleFixture, SettingsFixture, and
// MouseEvents for presses one at a time.

namespace kestrand::ui::testing {

void registerScreenFixtures();

}  // namespace kestrand::ui::testing
