/*
 * Registers the fixtures as QML types under Kestrand.Fixtures 1.0; this has to run before QML that
 * imports the module is loaded, and each type needs a constructor that works without arguments.
 */
#include "support/ScreenFixtures.h"

#include <QtQml/qqml.h>

#include "support/AppsFixture.h"
#include "support/KeyEvents.h"
#include "support/MouseEvents.h"
#include "support/ScheduleFixture.h"
#include "support/SettingsFixture.h"

namespace kestrand::ui::testing {

void registerScreenFixtures() {
    qmlRegisterType<ScheduleFixture>("Kestrand.Fixtures", 1, 0, "ScheduleFixture");
    qmlRegisterType<SettingsFixture>("Kestrand.Fixtures", 1, 0, "SettingsFixture");
    qmlRegisterType<AppsFixture>("Kestrand.Fixtures", 1, 0, "AppsFixture");
    qmlRegisterType<MouseEvents>("Kestrand.Fixtures", 1, 0, "MouseEvents");
    qmlRegisterType<KeyEvents>("Kestrand.Fixtures", 1, 0, "KeyEvents");
}

}  // namespace kestrand::ui::testing
