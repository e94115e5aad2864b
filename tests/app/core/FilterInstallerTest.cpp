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

TEST_F(FilterInstallerTest, AStartThatFindsTheFilterOnActivatesItAgain) {
    unit->state = {true, true};
    installer->start();
    pumpEvents();
    EXPECT_EQ(installer->status(), FilterStatus::on());
    // The activation enables and starts the unit once; its finish finds it
    // running and does not switch it on a second time.
    EXPECT_EQ(unit->switchOnCount, 1);
    EXPECT_EQ(unit->watchCount, 1);
    EXPECT_GE(unit->readCount, 2) << "the activation's finish read the unit again";
    installer->start();
    pumpEvents();
    EXPECT_EQ(unit->watchCount, 1);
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
