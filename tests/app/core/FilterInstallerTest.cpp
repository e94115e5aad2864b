/*
 * Checks how FilterInstaller turns the filter unit's state and errors into a status, and when it
 * sends the unit a start or restart. Each test sets up the fake unit, gives the installer a
 * command and pumps the event loop, because the fake's answers arrive only from there. It then
 * compares the status with the fake's counts of reads, starts and restarts. Tests of repeated
 * reads also move the fake clock by hand.
 */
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
        // The installer takes ownership of the unit; this plain pointer is valid only while that
        // installer lives.
        unit = fake.get();
        installer = std::make_unique<FilterInstaller>(std::move(fake), clock);
    }
    void refresh() {
        installer->refresh();
        pumpEvents();
    }

    // Declared before the installer so that it is destroyed after it.
    test::FakeContinuousClock clock;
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
    // A second start must not watch the unit again, or each change would be handled twice.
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
    // A notice that led to another start would loop with a unit that never comes up. The notices
    // only read, and the read replaces the failure with plain off.
    for (int i = 0; i < 5; ++i) {
        unit->changed();
        pumpEvents();
    }
    EXPECT_EQ(unit->switchOnCount, 1);
    EXPECT_EQ(installer->status(), FilterStatus::off());

    // Each time the plan needs the filter anew, one more start.
    installer->setKeepOn(false);
    // No events are pumped in between: turning the wish off and on again is enough to allow the
    // second start.
    installer->setKeepOn(true);
    pumpEvents();
    EXPECT_EQ(unit->switchOnCount, 2);
}

TEST_F(FilterInstallerTest, OnlyAPersonsButtonLetsTheSystemAsk) {
    installer->setKeepOn(true);
    pumpEvents();
    // The keep-on start left the unit running, so it is stopped again to give the button something
    // to start. The flags then read false for keep-on and true for the button.
    unit->state = {true, false};
    installer->activate();
    pumpEvents();
    EXPECT_EQ(unit->interactiveFlags, (std::vector<bool>{false, true}));
}

TEST_F(FilterInstallerTest, OneCommandPerClickUntilTheAnswer) {
    unit->start = FakeFilterUnit::Start::hangs;
    QSignalSpy busy(installer.get(), &FilterInstaller::isBusyChanged);
    installer->activate();
    // Comes before the first read has been answered, so the installer must already count as busy
    // here.
    installer->activate();
    pumpEvents();
    installer->activate();
    installer->restart();
    installer->turnOn();
    pumpEvents();
    EXPECT_EQ(unit->switchOnCount, 1);
    EXPECT_EQ(unit->restartCount, 0);
    EXPECT_TRUE(installer->isBusy());
    // One change, to busy. It never changes back, as the start gets no answer.
    EXPECT_EQ(busy.count(), 1);
}

TEST_F(FilterInstallerTest, TheFixOfAFilterThatRunsRestartsItAndReadsItAgain) {
    unit->state = {true, true};
    refresh();
    // Taken after the first refresh, so a higher count later proves that the restart itself led to
    // a new read.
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
    // The third value marks a unit managed outside. The second says it isn't active, so the status
    // can be on only because of the third.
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

    // Once the mark is gone, a refresh is enough to clear it in the installer.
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
    // Not installed: keep-on reads the state, finds nothing to start and reports off.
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
    // Already true, so nothing new is read; turning it off reads nothing either.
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
    // The unit still reads as installed but stopped. That alone would give off, so the installer
    // has to remember the refusal across the refresh.
    refresh();
    EXPECT_EQ(installer->status(), FilterStatus::waitingForApproval());

    // Any other error gives a failure with the error's own text, which lasts only until the next
    // successful read.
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
    // The hint about the folder belongs to the attempt; a plain refresh shows the unit's state
    // again.
    refresh();
    EXPECT_EQ(installer->status(), FilterStatus::off());
}

TEST_F(FilterInstallerTest, UnreadableStateAndAFailedSwitchOnAreFailed) {
    unit->readError = PlatformError{"org.freedesktop.DBus.Error.Failed", 0, "No reply.", {}};
    refresh();
    EXPECT_EQ(installer->status(), FilterStatus::failed("No reply."));
    // The read has to work again, or the attempt would stop there and never reach the failing
    // start.
    unit->readError.reset();
    unit->switchOnError = PlatformError{"org.freedesktop.DBus.Error.Failed", 0, "Start failed.", {}};
    installer->turnOn();
    pumpEvents();
    EXPECT_EQ(installer->status(), FilterStatus::failed("Start failed."));
}

// A read that timed out knows nothing of the filter: it is being read, not
// failed, and the unit is read again once the manager may answer.
TEST_F(FilterInstallerTest, AReadThatTimedOutIsUnknownAndTheUnitIsReadAgain) {
    // Each row lists the results of the coming reads in order, where an empty one gives the unit's
    // state. In the third row the first read succeeds, the start is sent, and the read after it
    // times out, hence one start and not zero.
    const struct {
        const char* name;
        std::function<void()> act;
        std::deque<std::optional<PlatformError>> reads;
        FilterUnit::State before;
        int switchOns;
    } cases[] = {
        {"a refresh", [this] { installer->refresh(); }, {test::managerTimeOut()}, {true, true}, 0},
        {"the read before a person's start", [this] { installer->activate(); }, {test::managerTimeOut()}, {true, false}, 0},
        {"the read after a start", [this] { installer->activate(); }, {std::nullopt, test::managerTimeOut()}, {true, false}, 1},
        {"the read before the keep-on start", [this] { installer->setKeepOn(true); }, {test::managerTimeOut()},
         {true, false}, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Every row gets a new unit and installer but shares the clock. The actions look up the
        // installer when they run, so they reach the new one.
        auto fake = std::make_unique<FakeFilterUnit>();
        unit = fake.get();
        installer = std::make_unique<FilterInstaller>(std::move(fake), clock);
        unit->state = row.before;
        unit->nextReads = row.reads;
        row.act();
        pumpEvents();
        EXPECT_EQ(installer->status(), FilterStatus::unknown());
        // The status must also not show as a fault further up: protection counts as being checked.
        EXPECT_EQ(protectionLevel(installer->status(), DaemonStatus::connected("1.0"), FilterHealth::enforcing),
                  ProtectionLevel::checking);
        EXPECT_EQ(unit->switchOnCount, row.switchOns);
        EXPECT_FALSE(installer->isBusy());

        // The manager answers again: the next read tells the truth.
        unit->state = {true, true};
        const int reads = unit->readCount;
        // Stops one millisecond short of the delay, when nothing may be read yet. The last
        // millisecond then brings exactly one read.
        clock.advance(installer->rereadDelay - std::chrono::milliseconds(1));
        pumpEvents();
        EXPECT_EQ(unit->readCount, reads) << "read again only after the delay";
        clock.advance(std::chrono::milliseconds(1));
        pumpEvents();
        EXPECT_EQ(unit->readCount, reads + 1);
        EXPECT_EQ(installer->status(), FilterStatus::on());
        EXPECT_EQ(clock.pendingCount(), 0u) << "a read that answers asks for no other";
    }
}

TEST_F(FilterInstallerTest, AStartThatTimedOutIsReadAgain) {
    unit->switchOnError = test::managerTimeOut();
    installer->activate();
    pumpEvents();
    // Unlike a timed-out read, a timed-out start shows as failed, yet it also asks for a later
    // read.
    EXPECT_EQ(installer->status(), FilterStatus::failed("The service manager did not answer in time."));
    // systemd carried out the start after all.
    unit->switchOnError.reset();
    unit->state = {true, true};
    clock.advance(installer->rereadDelay);
    pumpEvents();
    EXPECT_EQ(installer->status(), FilterStatus::on());
}

TEST_F(FilterInstallerTest, AUnitChangeRefreshes) {
    installer->start();
    pumpEvents();
    EXPECT_EQ(installer->status(), FilterStatus::off());
    unit->state = {true, true};
    // Calling an empty function would throw, so the test ends here if start() set no watch.
    ASSERT_TRUE(unit->changed);
    unit->changed();
    pumpEvents();
    EXPECT_EQ(installer->status(), FilterStatus::on());
}

TEST_F(FilterInstallerTest, AnEqualStatusDoesNotNotify) {
    // The first refresh settles the status before the spy listens; the second finds the same one
    // and must stay silent.
    refresh();
    QSignalSpy spy(installer.get(), &FilterInstaller::statusChanged);
    refresh();
    EXPECT_EQ(spy.count(), 0);
}

}  // namespace
}  // namespace kestrand
