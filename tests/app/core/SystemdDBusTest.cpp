// The systemd forms against a stand-in for systemd's manager on a private
// bus: a dbus-daemon of the test's own, and on it an object that answers
// as org.freedesktop.systemd1 does for the calls the app makes, and fails
// and hangs as systemd can. Also a bus without systemd, and no bus.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "CoreTestSupport.h"
#include "FakeSystemdBus.h"
#include "app/core/linux/SystemdFilterUnit.h"
#include "app/core/linux/SystemdManager.h"
#include "app/core/linux/SystemdServiceRegistration.h"

namespace kestrand {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The fake keys its states by these names. The calls go to a private bus or to none, so units of
// the same name on the host are not touched.
const QString daemonUnit = "studio.velno.Kestrand.daemon.service";
const QString filterUnit = "studio.velno.Kestrand.filter.service";

using test::FakeSystemd;
using test::PrivateBus;

// Gives each test a bus of its own with two connections: the fake answers on one and the manager
// under test calls on the other, so messages really cross a bus. Both ends live in this process,
// which is why results are awaited with waitFor and not read straight after a call.
class SystemdDBusTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists("/usr/bin/dbus-daemon")) << "The D-Bus test needs dbus-daemon (package dbus-daemon).";
        ASSERT_TRUE(bus.isReady()) << "The test's own dbus-daemon did not start.";
        // Qt keeps connections by name for the whole process and hands back an existing one for a
        // known name. The random part keeps a test from getting a connection to an earlier test's
        // bus.
        const auto name = QString::fromStdString(Uuid::random().text());
        serviceBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address(), "systemd-" + name));
        clientBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address(), "app-" + name));
        ASSERT_TRUE(serviceBus->isConnected() && clientBus->isConnected());
        fake = std::make_unique<FakeSystemd>(*serviceBus);
        // SubPath lets the one fake answer for the objects below the manager's path as well,
        // without registering each of them.
        ASSERT_TRUE(serviceBus->registerVirtualObject(SystemdManager::path, fake.get(), QDBusConnection::SubPath));
        // The name is claimed after the object is in place, so a client that sees the name also
        // finds something behind it.
        ASSERT_TRUE(serviceBus->registerService(SystemdManager::service));
        manager = std::make_unique<SystemdManager>(*clientBus);
    }
    // GoogleTest runs this even when an assertion in SetUp failed, so either connection may still
    // be null. The manager goes first because it works over the client connection, and the fake is
    // taken off the bus while it still exists.
    void TearDown() override {
        manager.reset();
        if (serviceBus) {
            serviceBus->unregisterObject(SystemdManager::path, QDBusConnection::UnregisterTree);
            QDBusConnection::disconnectFromBus(serviceBus->name());
        }
        if (clientBus) QDBusConnection::disconnectFromBus(clientBus->name());
    }

    // Turns the callback into a plain return value. If no answer comes, the expectation fails and
    // notFound is returned, so the test goes on to report instead of throwing on an empty
    // optional.
    ServiceRegistration::Status readStatus(SystemdServiceRegistration& registration) {
        std::optional<ServiceRegistration::Status> status;
        registration.readStatus([&](auto s) { status = s; });
        EXPECT_TRUE(test::waitFor([&] { return status.has_value(); }));
        return status.value_or(ServiceRegistration::Status::notFound);
    }

    // Both paths given to the unit are the running test's own executable, a file that is sure to
    // exist.
    std::unique_ptr<FilterInstaller> installerOverTheUnit() {
        const auto self = fs::read_symlink("/proc/self/exe");
        return std::make_unique<FilterInstaller>(std::make_unique<SystemdFilterUnit>(*manager, filterUnit, self, self));
    }
    std::size_t starts() const { return fake->countOf("StartUnit"); }

    // Members are destroyed from last to first, so the bus outlives the connections and the
    // objects that use it.
    PrivateBus bus;
    std::unique_ptr<QDBusConnection> serviceBus;
    std::unique_ptr<QDBusConnection> clientBus;
    std::unique_ptr<FakeSystemd> fake;
    std::unique_ptr<SystemdManager> manager;
};

TEST_F(SystemdDBusTest, RegistrationEnablesAndStartsTheUnitWithInteractiveAuthorisation) {
    SystemdServiceRegistration registration(*manager, daemonUnit);
    // The fake has no file state for the unit yet, and that reads as notFound; an installed but
    // disabled unit reads as notRegistered.
    EXPECT_EQ(readStatus(registration), ServiceRegistration::Status::notFound);
    fake->fileStates[daemonUnit] = "disabled";
    EXPECT_EQ(readStatus(registration), ServiceRegistration::Status::notRegistered);

    // The outer optional tells whether the callback has come, the inner one holds its error. An
    // outer value with an empty inner one is therefore success.
    std::optional<std::optional<PlatformError>> result;
    registration.registerService(true, [&](auto error) { result = error; });
    ASSERT_TRUE(test::waitFor([&] { return result.has_value(); }));
    EXPECT_FALSE(result->has_value());
    // Each pair is the method and whether the call allowed interactive authorisation. The order
    // counts too: the unit is enabled before it is started.
    const std::vector<std::pair<QString, bool>> changes{{"EnableUnitFiles", true}, {"StartUnit", true}};
    EXPECT_EQ(fake->changes, changes);
    EXPECT_EQ(readStatus(registration), ServiceRegistration::Status::enabled);
}

TEST_F(SystemdDBusTest, ARefusedAuthorisationReadsAsRequiresApproval) {
    fake->fileStates[daemonUnit] = "disabled";
    fake->refuseAuthorisation = true;
    SystemdServiceRegistration registration(*manager, daemonUnit);
    std::optional<std::optional<PlatformError>> result;
    registration.registerService(true, [&](auto error) { result = error; });
    ASSERT_TRUE(test::waitFor([&] { return result.has_value(); }));
    ASSERT_TRUE(result->has_value());
    EXPECT_TRUE(SystemdManager::isAuthorisationRefusal(**result));
    EXPECT_EQ(fake->calls.back(), "EnableUnitFiles") << "nothing is started after a refusal";
    // The unit file is still disabled, which alone would read as notRegistered. The registration
    // remembers the refusal and reports that instead.
    EXPECT_EQ(readStatus(registration), ServiceRegistration::Status::requiresApproval);
}

TEST_F(SystemdDBusTest, TheFilterInstallerFollowsTheUnitAndItsChangeSignal) {
    fake->fileStates[filterUnit] = "disabled";
    const auto self = fs::read_symlink("/proc/self/exe");
    FilterInstaller installer(std::make_unique<SystemdFilterUnit>(*manager, filterUnit, self, self));
    installer.start();
    ASSERT_TRUE(test::waitFor([&] { return installer.status() == FilterStatus::off(); }));
    // The subscription has to exist before the fake announces anything, since a signal sent
    // earlier would be lost and the wait below would run out.
    EXPECT_TRUE(test::waitFor([&] { return fake->subscriptions == 1; }));

    // Someone else switches the unit on: its signal leads to a refresh.
    fake->fileStates[filterUnit] = "enabled";
    fake->activeStates[filterUnit] = "active";
    // Announced after both states are set, because the signal prompts a new read and that read
    // must find the new values.
    fake->announce(filterUnit);
    EXPECT_TRUE(test::waitFor([&] { return installer.status() == FilterStatus::on(); }));
}

TEST_F(SystemdDBusTest, ActivationRefusedForWantOfAuthorisationWaitsForApproval) {
    fake->fileStates[filterUnit] = "disabled";
    fake->refuseAuthorisation = true;
    const auto self = fs::read_symlink("/proc/self/exe");
    FilterInstaller installer(std::make_unique<SystemdFilterUnit>(*manager, filterUnit, self, self));
    installer.activate();
    // A refusal is a state of its own here, not a failure, and it does not block the next attempt
    // on the same installer.
    ASSERT_TRUE(test::waitFor([&] { return installer.status() == FilterStatus::waitingForApproval(); }));

    fake->refuseAuthorisation = false;
    installer.activate();
    ASSERT_TRUE(test::waitFor([&] { return installer.status() == FilterStatus::on(); }));
    EXPECT_EQ(fake->fileStates[filterUnit], "enabled");
    EXPECT_EQ(fake->activeStates[filterUnit], "active");
}

TEST_F(SystemdDBusTest, AnEnabledUnitThatWasStoppedIsOnlyStarted) {
    // Enabling needs an administrator under the package's rule; starting
    // does not. Asking to enable an enabled unit would ask for a password.
    fake->fileStates[filterUnit] = "enabled";
    fake->activeStates[filterUnit] = "inactive";
    // This refuses the enabling but not the start. An installer that asked to enable the unit
    // first would be turned down and would not reach on.
    fake->refuseUnitFiles = true;
    const auto self = fs::read_symlink("/proc/self/exe");
    FilterInstaller installer(std::make_unique<SystemdFilterUnit>(*manager, filterUnit, self, self));
    installer.activate();
    ASSERT_TRUE(test::waitFor([&] { return installer.status() == FilterStatus::on(); }));
    EXPECT_TRUE(std::none_of(fake->calls.begin(), fake->calls.end(),
                             [](const QString& c) { return c == "EnableUnitFiles"; }));
    EXPECT_EQ(fake->activeStates[filterUnit], "active");

    // A unit that is not enabled still asks for the enable (and so for a
    // password), and is not started when that is refused.
    fake->fileStates[daemonUnit] = "disabled";
    SystemdServiceRegistration registration(*manager, daemonUnit);
    std::optional<std::optional<PlatformError>> result;
    registration.registerService(true, [&](auto error) { result = error; });
    ASSERT_TRUE(test::waitFor([&] { return result.has_value(); }));
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(readStatus(registration), ServiceRegistration::Status::requiresApproval);
    // No active state was set for this unit, so the check is that it is not active, not that it
    // reads as inactive.
    EXPECT_NE(fake->activeStates[daemonUnit], "active");
}

TEST_F(SystemdDBusTest, AMissingFilterUnitIsOffAndKeepOnCreatesNothing) {
    const auto self = fs::read_symlink("/proc/self/exe");
    FilterInstaller installer(std::make_unique<SystemdFilterUnit>(*manager, filterUnit, self, self));
    // The fake knows no such unit. Keep-on makes the installer read it even without start(), but
    // an absent unit must count as off and not as one to be started.
    installer.setKeepOn(true);
    ASSERT_TRUE(test::waitFor([&] { return installer.status() == FilterStatus::off(); }));
    EXPECT_TRUE(std::none_of(fake->calls.begin(), fake->calls.end(), [](const QString& c) { return c == "StartUnit"; }));
}

// No text a screen may show carries D-Bus's or systemd's own words.
bool isKestrandSentence(const std::string& text) {
    // An empty text fails as well, so an error without any message is caught. "The service did not
    // start." passes, while a raw error name that begins with org.freedesktop does not.
    return !text.empty() && text.find("org.freedesktop") == std::string::npos &&
           text.find("D-Bus") == std::string::npos && text.find("Launch helper") == std::string::npos;
}

TEST_F(SystemdDBusTest, AStartIsOnOnlyWhenTheUnitComesUp) {
    // Two ways a start can go wrong, each with its own sentence: systemd reports that the job
    // failed, or the unit simply does not become active afterwards.
    const struct {
        const char* name;
        FakeSystemd::Start start;
        const char* failure;
    } cases[] = {{"the job fails", FakeSystemd::Start::jobFails, "The service did not start."},
                 {"the unit never comes up", FakeSystemd::Start::neverRuns, "The filter service did not start."}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        fake->fileStates[filterUnit] = "enabled";
        fake->activeStates[filterUnit] = "inactive";
        fake->start = row.start;
        // A new installer for each row, so the failed status of the first row cannot satisfy the
        // wait of the second.
        auto installer = installerOverTheUnit();
        installer->activate();
        ASSERT_TRUE(test::waitFor([&] { return installer->status().kind() == FilterStatus::Kind::failed; }))
            << installer->status().text();
        EXPECT_EQ(installer->status(), FilterStatus::failed(row.failure));
        // The installer must be free again after a failure, or a later click would find it still
        // busy.
        EXPECT_FALSE(installer->isBusy());
    }
}

TEST_F(SystemdDBusTest, KeepOnSendsOneStartToAUnitThatNeverComesUpWhateverItsNotices) {
    fake->fileStates[filterUnit] = "enabled";
    fake->activeStates[filterUnit] = "inactive";
    fake->start = FakeSystemd::Start::neverRuns;
    auto installer = installerOverTheUnit();
    installer->start();
    // Settling on off before keep-on is set makes sure that the one start counted below comes from
    // keep-on.
    ASSERT_TRUE(test::waitFor([&] { return installer->status() == FilterStatus::off(); }));
    installer->setKeepOn(true);
    ASSERT_TRUE(test::waitFor([&] { return starts() == 1 && !installer->isBusy(); }))
        << starts() << " starts, busy " << installer->isBusy() << ", calls: " << fake->calls.size() << " last "
        << fake->calls.back().toStdString();
    // Each notice leads to a read that again finds the unit enabled, wanted and not running. If
    // every such read sent a start, there would be six in the end: the first and five more.
    // Waiting for the read count to grow keeps the five notices from merging into one read.
    for (int i = 0; i < 5; ++i) {
        fake->announce(filterUnit);
        const auto reads = fake->countOf("GetUnitFileState");
        ASSERT_TRUE(test::waitFor([&] { return fake->countOf("GetUnitFileState") > reads; }));
    }
    // The condition is never true, so this just lets 200 ms of events pass, in which a surplus
    // start would show.
    test::waitFor([] { return false; }, 200ms);
    EXPECT_EQ(starts(), 1u);
    EXPECT_NE(installer->status(), FilterStatus::on());
    // Not a person's button: the desktop's agent is never asked.
    ASSERT_EQ(fake->changes.size(), 1u);
    EXPECT_FALSE(fake->changes[0].second);
}

TEST_F(SystemdDBusTest, ALaunchSendsNoStartToAFilterThatRunsAndAPersonsButtonAsks) {
    fake->fileStates[filterUnit] = "enabled";
    fake->activeStates[filterUnit] = "active";
    auto installer = installerOverTheUnit();
    installer->start();
    installer->setKeepOn(true);
    ASSERT_TRUE(test::waitFor([&] { return installer->status() == FilterStatus::on(); }));
    test::waitFor([] { return false; }, 200ms);
    EXPECT_TRUE(fake->changes.empty()) << "a running unit is never started";

    // The state changes without a notice, so the installer's last known status is still on. The
    // button must send the start all the same, and the wait needs the start count because the
    // status alone would already match.
    fake->activeStates[filterUnit] = "inactive";
    installer->activate();
    // The start ends when systemd has ended its job.
    ASSERT_TRUE(test::waitFor([&] { return starts() == 1 && installer->status() == FilterStatus::on() && !installer->isBusy(); }));
    EXPECT_EQ(fake->changes, (std::vector<std::pair<QString, bool>>{{"StartUnit", true}}));
}

TEST_F(SystemdDBusTest, TheFixOfAFilterThatRunsButDoesNotFilterRestartsIt) {
    fake->fileStates[filterUnit] = "enabled";
    fake->activeStates[filterUnit] = "active";
    auto installer = installerOverTheUnit();
    installer->refresh();
    ASSERT_TRUE(test::waitFor([&] { return installer->status() == FilterStatus::on(); }));
    // Goes by RestartUnit because systemd takes a plain start of an active unit as already done,
    // which would leave the faulty process running.
    installer->restart();
    installer->restart();  // a second click while the first waits
    ASSERT_TRUE(test::waitFor([&] { return fake->countOf("RestartUnit") == 1 && !installer->isBusy(); }));
    EXPECT_EQ(fake->changes, (std::vector<std::pair<QString, bool>>{{"RestartUnit", true}}));
    EXPECT_EQ(installer->status(), FilterStatus::on());

    // Without an administrator the filter stays as it was.
    fake->refuseRestart = true;
    installer->restart();
    // The count reaches 2 because the refusal comes from the manager, after the call was sent.
    // Unlike a refused activate, this does not turn the status to waitingForApproval: the unit
    // still runs.
    ASSERT_TRUE(test::waitFor([&] { return fake->countOf("RestartUnit") == 2 && !installer->isBusy(); }));
    EXPECT_EQ(installer->status(), FilterStatus::on());
}

TEST_F(SystemdDBusTest, AManagerThatHangsEndsInATimeOutWithAKestrandSentence) {
    // Both limits are cut to 300 ms so that calls without an answer end well inside the 5 s waits
    // below.
    manager->plainTimeoutMs = 300;
    manager->interactiveTimeoutMs = 300;
    fake->hangReads = true;
    fake->fileStates[filterUnit] = "enabled";
    fake->activeStates[filterUnit] = "active";
    auto installer = installerOverTheUnit();
    // With the 300 ms limit, the second read comes roughly 400 ms after the first.
    installer->rereadDelay = 100ms;
    // Set up before the refresh so that it would catch any change. None may come: the status was
    // unknown before the read and stays so.
    QSignalSpy statuses(installer.get(), &FilterInstaller::statusChanged);
    installer->refresh();
    // A read that timed out tells nothing: the filter is being read, and is
    // read again until the manager answers.
    ASSERT_TRUE(test::waitFor([&] { return fake->countOf("GetUnitFileState") >= 2; }, 5s));
    EXPECT_EQ(installer->status(), FilterStatus::unknown());
    EXPECT_EQ(statuses.count(), 0);
    fake->hangReads = false;
    ASSERT_TRUE(test::waitFor([&] { return installer->status() == FilterStatus::on(); }, 5s));
    // The service's registration cannot say, so the service's answer decides.
    SystemdServiceRegistration registration(*manager, daemonUnit);
    // The fake has no file state for the daemon unit, so an answered read would give notFound. The
    // enabled below can come only from the time-out.
    fake->hangReads = true;
    EXPECT_EQ(readStatus(registration), ServiceRegistration::Status::enabled);

    // A start that is never answered ends too, and the next click can send.
    fake->hangReads = false;
    fake->activeStates[filterUnit] = "inactive";
    fake->start = FakeSystemd::Start::hangs;
    // Ten minutes puts a delayed read far beyond the end of the test, so it cannot mix with the
    // start that is checked here.
    installer->rereadDelay = 10min;
    installer->activate();
    ASSERT_TRUE(test::waitFor([&] { return starts() == 1 && !installer->isBusy(); }, 5s));
    EXPECT_TRUE(isKestrandSentence(installer->status().text())) << installer->status().text();
}

// Enabling asks for an administrator's password: after a read that timed
// out, the unit is read again, and only a unit that is really not enabled
// is enabled. One that cannot be read is neither enabled nor started.
TEST_F(SystemdDBusTest, ATurnOnAfterATimedOutReadEnablesOnlyAUnitThatIsNotEnabled) {
    manager->plainTimeoutMs = 300;
    // The last row's unit is in fact enabled, yet no change is expected, because nobody could read
    // that. The changes column is the exact list of calls, in order.
    const struct {
        const char* name;
        const char* fileState;
        bool managerHangs;
        std::vector<std::pair<QString, bool>> changes;
        bool succeeds;
    } cases[] = {
        {"an enabled unit", "enabled", false, {{"StartUnit", true}}, true},
        {"a disabled unit", "disabled", false, {{"EnableUnitFiles", true}, {"StartUnit", true}}, true},
        {"a unit that cannot be read", "enabled", true, {}, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        fake->fileStates[daemonUnit] = row.fileState;
        fake->activeStates[daemonUnit] = "inactive";
        // The fake is shared by the rows, so its list is cleared here and the reads are counted
        // from a starting figure below.
        fake->changes.clear();
        fake->hangReads = row.managerHangs;
        // Hangs the next read alone, while hangReads hangs them all. In the first row the first
        // read times out, the second answers enabled, and StartUnit is the one change sent.
        fake->readsToHang = 1;
        const auto reads = fake->countOf("GetUnitFileState");
        SystemdServiceRegistration registration(*manager, daemonUnit);
        std::optional<std::optional<PlatformError>> result;
        registration.registerService(true, [&](auto error) { result = error; });
        ASSERT_TRUE(test::waitFor([&] { return result.has_value(); }, 5s));
        // Two reads in the last row as well, where both time out: the repeat happens once and does
        // not go on until the manager answers.
        EXPECT_EQ(fake->countOf("GetUnitFileState"), reads + 2) << "read once more after the time-out";
        EXPECT_EQ(fake->changes, row.changes);
        EXPECT_EQ(!result->has_value(), row.succeeds);
        if (result->has_value()) {
            EXPECT_TRUE(SystemdManager::isTransientFailure(**result));
            EXPECT_EQ((*result)->message, "The service manager did not answer in time.");
        }
    }
}

// A refusal stays what the registration reads until the unit is enabled;
// a read that timed out in between says nothing about it.
TEST_F(SystemdDBusTest, ARefusalOutlastsAReadThatTimedOut) {
    manager->plainTimeoutMs = 300;
    fake->fileStates[daemonUnit] = "disabled";
    fake->refuseAuthorisation = true;
    SystemdServiceRegistration registration(*manager, daemonUnit);
    std::optional<std::optional<PlatformError>> result;
    registration.registerService(true, [&](auto error) { result = error; });
    ASSERT_TRUE(test::waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(readStatus(registration), ServiceRegistration::Status::requiresApproval);
    // One hanging read is used up by one readStatus, which does not try again by itself. The next
    // call gets a real answer and finds the refusal still remembered.
    fake->readsToHang = 1;
    EXPECT_EQ(readStatus(registration), ServiceRegistration::Status::enabled) << "the service's answer decides";
    EXPECT_EQ(readStatus(registration), ServiceRegistration::Status::requiresApproval);

    // A Turn on whose reads time out sends nothing and forgets nothing.
    fake->changes.clear();
    // Two, because registerService reads once more after a time-out. With one, the second read
    // would answer disabled and EnableUnitFiles would be sent.
    fake->readsToHang = 2;
    // Without this the wait below would end at once on the earlier result.
    result.reset();
    registration.registerService(true, [&](auto error) { result = error; });
    ASSERT_TRUE(test::waitFor([&] { return result.has_value(); }, 5s));
    ASSERT_TRUE(result->has_value());
    EXPECT_TRUE(SystemdManager::isTransientFailure(**result));
    EXPECT_TRUE(fake->changes.empty());
    EXPECT_EQ(readStatus(registration), ServiceRegistration::Status::requiresApproval);
}

TEST_F(SystemdDBusTest, ABusWithoutSystemdLeavesBothUnitsToWhoeverRunsThem) {
    // The bus itself stays up and just has no owner for systemd's name, as on a system run by
    // another init.
    serviceBus->unregisterService(SystemdManager::service);
    SystemdServiceRegistration registration(*manager, daemonUnit);
    EXPECT_EQ(readStatus(registration), ServiceRegistration::Status::managedOutside);
    auto installer = installerOverTheUnit();
    installer->start();
    installer->setKeepOn(true);
    // With nobody to ask, the filter counts as on and as managed outside, so keep-on finds nothing
    // to start.
    ASSERT_TRUE(test::waitFor([&] { return installer->status() == FilterStatus::on(); }));
    EXPECT_TRUE(installer->isManagedOutside());
    // Neither button may send a change or disturb the status, and the pause after them gives a
    // stray call time to arrive.
    installer->activate();
    installer->restart();
    test::waitFor([] { return false; }, 200ms);
    EXPECT_TRUE(fake->changes.empty());
    EXPECT_EQ(installer->status(), FilterStatus::on());

    std::optional<std::optional<PlatformError>> result;
    // The registration does not pass over such a request in silence as the installer does: it ends
    // with an error that can be told from a refusal or a time-out.
    registration.registerService(true, [&](auto error) { result = error; });
    ASSERT_TRUE(test::waitFor([&] { return result.has_value(); }));
    ASSERT_TRUE(result->has_value());
    EXPECT_TRUE(SystemdManager::isNoServiceManager(**result));
    EXPECT_TRUE(isKestrandSentence((*result)->message)) << (*result)->message;
}

// Stands outside the fixture because it needs no dbus-daemon. What matters is that every callback
// comes even though no message can be sent, since a caller would otherwise wait without end.
TEST(SystemdWithoutBusTest, EveryCallOnABusThatIsNotConnectedEnds) {
    const auto connection = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/kestrand-no-bus"),
                                                          QStringLiteral("no-bus"));
    ASSERT_FALSE(connection.isConnected());
    SystemdManager manager(connection);
    std::optional<SystemdManager::TextResult> fileState;
    manager.unitFileState(daemonUnit, [&](auto result) { fileState = result; });
    std::optional<SystemdManager::TextResult> active;
    manager.activeState(filterUnit, [&](auto result) { active = result; });
    std::optional<std::optional<PlatformError>> started;
    manager.enableAndStart(filterUnit, true, [&](auto error) { started = error; });
    // All three calls are under way together and are awaited as one, so a single lost callback
    // fails the test.
    ASSERT_TRUE(test::waitFor([&] { return fileState && active && started; }, 5s));
    ASSERT_TRUE(std::holds_alternative<PlatformError>(*fileState));
    EXPECT_TRUE(SystemdManager::isNoServiceManager(std::get<PlatformError>(*fileState)));
    EXPECT_TRUE(isKestrandSentence(std::get<PlatformError>(*fileState).message));
    ASSERT_TRUE(started->has_value());

    SystemdServiceRegistration registration(manager, daemonUnit);
    std::optional<ServiceRegistration::Status> status;
    registration.readStatus([&](auto s) { status = s; });
    ASSERT_TRUE(test::waitFor([&] { return status.has_value(); }, 5s));
    // The same answer as on a bus without systemd, so callers need not tell the two cases apart.
    EXPECT_EQ(*status, ServiceRegistration::Status::managedOutside);
    // Qt holds the connection under its name until it is told to let go.
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}

}  // namespace
}  // namespace kestrand
