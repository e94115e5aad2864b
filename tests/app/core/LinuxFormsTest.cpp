/*
 * Checks small Linux parts that share no state: the locale chosen from environment values, the
 * systemd object path of a unit, the status read from a unit file's state, and a clock whose
 * sleeps call back. The first three are plain calls with fixed input, so the process environment
 * stays untouched. The clock tests run in real time and wait through test::waitFor, with a
 * generous upper limit of 5 seconds.
 */
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "CoreTestSupport.h"
#include "app/core/linux/BootTimeClock.h"
#include "app/core/linux/SystemdManager.h"
#include "app/core/linux/SystemdServiceRegistration.h"
#include "app/core/linux/TimeLocale.h"

namespace kestrand {
namespace {

using namespace std::chrono_literals;

// A null pointer stands for a variable that is not set, a different input from an empty string.
// The name becomes the test's suffix, so it must be unique and hold letters, digits or
// underscores.
struct LocaleCase {
    const char* name;
    const char* lcAll;
    const char* lcTime;
    const char* lang;
    const char* locale;
};

class TimeLocaleTest : public testing::TestWithParam<LocaleCase> {};

TEST_P(TimeLocaleTest, ResolvesAsPosixDoesAndNeverGivesNoRegion) {
    const auto& c = GetParam();
    EXPECT_EQ(timeLocale(c.lcAll, c.lcTime, c.lang), c.locale);
}

// The order is LC_ALL, LC_TIME, LANG. Empty values, "C", "C.UTF-8" and "POSIX" are passed over,
// and "en_US" is the last resort. Codeset and modifier are cut off: "de_CH.UTF-8@euro" gives
// "de_CH".
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeLocaleTest,
    testing::Values(LocaleCase{"LcTimeWins", nullptr, "he_IL.UTF-8", "en_US.UTF-8", "he_IL"},
                    LocaleCase{"LcAllOverrides", "ar_SA.UTF-8", "he_IL.UTF-8", "en_US.UTF-8", "ar_SA"},
                    LocaleCase{"LangAlone", nullptr, nullptr, "de_CH.UTF-8@euro", "de_CH"},
                    LocaleCase{"CIsPassedBy", "C", "C.UTF-8", "fa_IR.UTF-8", "fa_IR"},
                    LocaleCase{"PosixAndEmpty", "", "POSIX", nullptr, "en_US"},
                    LocaleCase{"Nothing", nullptr, nullptr, nullptr, "en_US"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WeekendNameTest, TheLocaleRegionDecidesTheWeekend) {
    // Friday 2024-03-15 14:00 UTC: a weekend day in Israel, a workday in Britain.
    const Date friday = Date::fromUnix(1710511200.0);
    // Six hours from 14:00 end at 20:00 on the same Friday, so the region is the one difference
    // between the two calls.
    const auto duration = BlockDuration::timed(6, DurationUnit::hours);
    EXPECT_NE(Block::suggestedName(duration, friday, Calendar::utc(), timeLocale(nullptr, "he_IL.UTF-8", nullptr)),
              Block::suggestedName(duration, friday, Calendar::utc(), timeLocale(nullptr, "en_GB.UTF-8", nullptr)));
}

TEST(UnitPathTest, EscapesAsSystemdDoes) {
    EXPECT_EQ(SystemdManager::unitPath("studio.velno.Kestrand.filter.service"),
              "/org/freedesktop/systemd1/unit/studio_2evelno_2eKestrand_2efilter_2eservice");
    // A digit in first place is escaped too: "1" is 0x31 and becomes "_31". Later, "-" becomes
    // "_2d" and "@" becomes "_40".
    EXPECT_EQ(SystemdManager::unitPath("1-a@b.service"), "/org/freedesktop/systemd1/unit/_31_2da_40b_2eservice");
}

TEST(ServiceRegistrationStatusTest, MapsUnitFileStatesAndErrors) {
    using S = ServiceRegistration::Status;
    const auto error = [](const char* name) { return SystemdManager::TextResult(PlatformError{name, 0, "x", {}}); };
    EXPECT_EQ(SystemdServiceRegistration::statusOf(QString("enabled"), false), S::enabled);
    EXPECT_EQ(SystemdServiceRegistration::statusOf(QString("disabled"), false), S::notRegistered);
    // The flag alone turns "disabled" from notRegistered into requiresApproval.
    EXPECT_EQ(SystemdServiceRegistration::statusOf(QString("disabled"), true), S::requiresApproval);
    EXPECT_EQ(SystemdServiceRegistration::statusOf(QString("masked"), false), S::notRegistered);
    EXPECT_EQ(SystemdServiceRegistration::statusOf(error("org.freedesktop.DBus.Error.FileNotFound"), false), S::notFound);
    EXPECT_EQ(SystemdServiceRegistration::statusOf(error("org.freedesktop.systemd1.NoSuchUnit"), false), S::notFound);
    EXPECT_EQ(SystemdServiceRegistration::statusOf(error("org.freedesktop.DBus.Error.AccessDenied"), false),
              S::requiresApproval);
}

TEST(BootTimeClockTest, ASleepRunsOnceAfterItsDelayAndACancelledOneNever) {
    BootTimeClock clock;
    const auto start = clock.now();
    int ran = 0;
    int cancelledRan = 0;
    auto sleep = clock.sleep(50ms, [&] { ++ran; });
    auto cancelled = clock.sleep(20ms, [&] { ++cancelledRan; });
    // Cancelled before any events are handled, so its 20 ms cannot have run out with a callback
    // delivered.
    cancelled->cancel();
    EXPECT_FALSE(cancelled->isPending());
    EXPECT_TRUE(sleep->isPending());
    ASSERT_TRUE(test::waitFor([&] { return ran == 1; }, 5s));
    EXPECT_GE(clock.now() - start, 50ms);
    EXPECT_FALSE(sleep->isPending());
    // A condition that never holds makes this a plain wait of 100 ms, long enough for a second run
    // or the cancelled sleep to show up.
    test::waitFor([] { return false; }, 100ms);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(cancelledRan, 0);
}

TEST(BootTimeClockTest, ASleepMayReplaceItselfFromItsOwnCallback) {
    BootTimeClock clock;
    std::unique_ptr<ContinuousClock::Sleep> sleep;
    int rounds = 0;
    std::function<void()> again = [&] {
        // The assignment destroys the sleep whose callback is running at that moment, which the
        // clock has to survive. Rounds 1 and 2 set a new sleep, round 3 does not.
        if (++rounds < 3) sleep = clock.sleep(5ms, again);
    };
    sleep = clock.sleep(5ms, again);
    ASSERT_TRUE(test::waitFor([&] { return rounds == 3; }, 5s));
}

}  // namespace
}  // namespace kestrand
