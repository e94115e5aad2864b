#include "support/ScreenFixtures.h"

#include <QtQml/qqml.h>

#include "support/ScheduleFixture.h"

namespace kestrand::ui::testing {

void registerScreenFixtures() {
    qmlRegisterType<ScheduleFixture>("Kestrand.Fixtures", 1, 0, "ScheduleFixture");
}

}  // namespace kestrand::ui::testing
