#pragma once
// The Schedules and Settings screens' fixture types for QML
// (import Kestrand.Fixtures): ScheduleFixture, SettingsFixture, and the
// installed apps of the add-to-list dialog, AppsFixture.

namespace kestrand::ui::testing {

void registerScreenFixtures();

}  // namespace kestrand::ui::testing
