#include <QSignalSpy>
#include <gtest/gtest.h>

#include "CoreTestSupport.h"

namespace kestrand {
namespace {

using test::FakeFilterUnit;
using test::pumpEvents;

class FilterInstallerTest : public testing::Test {
protected:
    FilterInstallerTest() {
        auto fake = std::make_unique<FakeFilterUnit>();
        unit = fake.get();
        installer = std::make_unique<FilterInstaller>(std::move(fake));
    }
    void refresh() {
        installer->refresh();
        pumpEvents();
    }

    FakeFilterUnit* unit;
    std::unique_ptr<FilterInstaller> installer;
    const PlatformError refusal{"org.freedesktop.DBus.Error.AccessDenied", 0, "Access denied.", {}};
};

TEST_F(FilterInstallerTest, ALaunchThatFindsTheFilterRunningSendsNoStart) {
    // A start of a running unit changes nothing, and at launch nobody asked
    // for one: it would only bring up a password prompt at every login.
    unit->state = {true, true};
    installer->start();
    pumpEvents();
    EXPECT_EQ(installer->status(), FilterStatus::on());
    EXPECT_EQ(unit->switchOnCount, 0);
    EXPECT_EQ(unit->watchCount, 1);
    installer->start();
    pumpEvents();
    EXPECT_EQ(unit->watchCount, 1);
}

TEST_F(FilterInstallerTest, KeepOnStartsOnceAndChangeNoticesOnlyReadAUnitThatNeverComesUp) {
    unit->start = FakeFilterUnit::Start::neverRuns;
    installer->start();
    pumpEvents();
    installer->setKeepOn(true);
    pumpEvents();
    EXPECT_EQ(unit->switchOnCount, 1);
    EXPECT_EQ(installer->status(), FilterStatus::failed("The filter service did not start."))
        << "a start job that systemd accepted is not a running filter";
    for (int i = 0; i < 5; ++i) {
        unit->changed();
        pumpEvents();
    }
    EXPECT_EQ(unit->switchOnCount, 1);
    EXPECT_EQ(installer->status(), FilterStatus::off());

    // Each time the plan needs the filter anew, one more start.
    installer->setKeepOn(false);
    installer->setKeepOn(true);
    pumpEvents();
    EXPECT_EQ(unit->switchOnCount, 2);
}

TEST_F(FilterInstallerTest, OnlyAPersonsButtonLetsTheSystemAsk) {
    installer->setKeepOn(true);
    pumpEvents();
    unit->state = {true, false};
    installer->activate();
    pumpEvents();
    EXPECT_EQ(unit->interactiveFlags, (std::vector<bool>{false, true}));
}

TEST_F(FilterInstallerTest, OneCommandPerClickUntilTheAnswer) {
    unit->start = FakeFilterUnit::Start::hangs;
    QSignalSpy busy(installer.get(), &FilterInstaller::isBusyChanged);
    installer->activate();
    installer->activate();
    pumpEvents();
    installer->activate();
    installer->restart();
    installer->turnOn();
    pumpEvents();
    EXPECT_EQ(unit->switchOnCount, 1);
    EXPECT_EQ(unit->restartCount, 0);
    EXPECT_TRUE(installer->isBusy());
    EXPECT_EQ(busy.count(), 1);
}

TEST_F(FilterInstallerTest, TheFixOfAFilterThatRunsRestartsItAndReadsItAgain) {
    unit->state = {true, true};
    refresh();
    const int reads = unit->readCount;
    installer->restart();
    pumpEvents();
    EXPECT_EQ(unit->restartCount, 1);
    EXPECT_EQ(unit->switchOnCount, 0);
    EXPECT_GT(unit->readCount, reads);
    EXPECT_FALSE(installer->isBusy());
    EXPECT_EQ(installer->status(), FilterStatus::on());

    // Refused for want of an administrator: the filter stays as it runs.
    unit->restartError = refusal;
    installer->restart();
    pumpEvents();
    EXPECT_EQ(unit->restartCount, 2);
    EXPECT_EQ(installer->status(), FilterStatus::on());
}

TEST_F(FilterInstallerTest, AFilterManagedOutsideIsOnAndNothingIsSentToIt) {
    unit->state = {true, false, true};
    installer->start();
    installer->setKeepOn(true);
    pumpEvents();
    EXPECT_EQ(installer->status(), FilterStatus::on());
    EXPECT_TRUE(installer->isManagedOutside());
    installer->activate();
    installer->restart();
    pumpEvents();
    EXPECT_EQ(unit->switchOnCount, 0);
    EXPECT_EQ(unit->restartCount, 0);

    unit->state = {true, true, false};
    refresh();
    EXPECT_FALSE(installer->isManagedOutside());
}

TEST_F(FilterInstallerTest, TheInstallFolderIsThePrefixTheCheckUses) {
    unit->prefix = "/usr/local/kestrand";
    EXPECT_EQ(installer->installFolder(), "/usr/local/kestrand");
}

TEST_F(FilterInstallerTest, KeepOnSwitchesAnInstalledFilterBackOnButCreatesNothing) {
    installer->setKeepOn(true);
    pumpEvents();
    EXPECT_EQ(unit->switchOnCount, 1);
    EXPECT_EQ(installer->status(), FilterStatus::on());

    auto other = std::make_unique<FakeFilterUnit>();
    auto* missing = other.get();
    missing->state = {false, false};
    FilterInstaller withoutUnit(std::move(other));
    withoutUnit.setKeepOn(true);
    pumpEvents();
    EXPECT_EQ(missing->switchOnCount, 0);
    EXPECT_EQ(withoutUnit.status(), FilterStatus::off());
}

TEST_F(FilterInstallerTest, KeepOnRefreshesOnlyWhenItTurnsTrue) {
    installer->setKeepOn(true);
    pumpEvents();
    const int reads = unit->readCount;
    installer->setKeepOn(true);
    installer->setKeepOn(false);
    pumpEvents();
    EXPECT_EQ(unit->readCount, reads);
}

TEST_F(FilterInstallerTest, ARefreshKeepsWaitingForApprovalButNotOtherFailures) {
    unit->switchOnError = refusal;
    installer->activate();
    pumpEvents();
    EXPECT_EQ(installer->status(), FilterStatus::waitingForApproval());
    refresh();
    EXPECT_EQ(installer->status(), FilterStatus::waitingForApproval());

    unit->switchOnError = PlatformError{"org.freedesktop.systemd1.UnitMasked", 0, "Unit is masked.", {}};
    installer->activate();
    pumpEvents();
    EXPECT_EQ(installer->status(), FilterStatus::failed("Unit is masked."));
    refresh();
    EXPECT_EQ(installer->status(), FilterStatus::off());
}

TEST_F(FilterInstallerTest, AnAppOutsideItsPrefixNeedsTheInstallFolderAndSwitchesNothing) {
    unit->fromPrefix = false;
    installer->activate();
    pumpEvents();
    EXPECT_EQ(installer->status(), FilterStatus::needsApplicationsFolder());
    EXPECT_EQ(unit->switchOnCount, 0);
    refresh();
    EXPECT_EQ(installer->status(), FilterStatus::off());
}

TEST_F(FilterInstallerTest, UnreadableStateAndAFailedSwitchOnAreFailed) {
    unit->readError = PlatformError{"org.freedesktop.DBus.Error.NoReply", 0, "No reply.", {}};
    refresh();
    EXPECT_EQ(installer->status(), FilterStatus::failed("No reply."));
    unit->readError.reset();
    unit->switchOnError = PlatformError{"org.freedesktop.DBus.Error.Failed", 0, "Start failed.", {}};
    installer->turnOn();
    pumpEvents();
    EXPECT_EQ(installer->status(), FilterStatus::failed("Start failed."));
}

TEST_F(FilterInstallerTest, AUnitChangeRefreshes) {
    installer->start();
    pumpEvents();
    EXPECT_EQ(installer->status(), FilterStatus::off());
    unit->state = {true, true};
    ASSERT_TRUE(unit->changed);
    unit->changed();
    pumpEvents();
    EXPECT_EQ(installer->status(), FilterStatus::on());
}

TEST_F(FilterInstallerTest, AnEqualStatusDoesNotNotify) {
    refresh();
    QSignalSpy spy(installer.get(), &FilterInstaller::statusChanged);
    refresh();
    EXPECT_EQ(spy.count(), 0);
}

}  // namespace
}  // namespace kestrand
