#pragma once
// The Schedules and Settings screens' fixture types for QML
// (import Kestrand.Fixtures): ScheduleFixture, SettingsFixture.

namespace kestrand::ui::testing {

void registerScreenFixtures();

}  // namespace kestrand::ui::testing
