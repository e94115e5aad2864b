// The systemd forms against a stand-in for systemd's manager on a private
// bus: a dbus-daemon of the test's own, and on it an object that answers
// as org.freedesktop.systemd1 does for the calls the app makes.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "CoreTestSupport.h"
#include "app/core/linux/SystemdFilterUnit.h"
#include "app/core/linux/SystemdManager.h"
#include "app/core/linux/SystemdServiceRegistration.h"

namespace kestrand {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const QString daemonUnit = "studio.velno.Kestrand.daemon.service";
const QString filterUnit = "studio.velno.Kestrand.filter.service";

// A dbus-daemon on a socket in a folder of the test's.
class PrivateBus {
public:
    PrivateBus() {
        folder_ = fs::temp_directory_path() / ("kestrand-bus-" + Uuid::random().text());
        fs::create_directories(folder_);
        address_ = "unix:path=" + (folder_ / "bus").string();
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // The daemon prints its address once it accepts connections.
            if (ends[1] == 3) {
                ::fcntl(3, F_SETFD, 0);
            } else {
                ::dup2(ends[1], 3);
            }
            ::execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3",
                    ("--address=" + address_).c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ends[1]);
        pollfd ready{ends[0], POLLIN, 0};
        char byte = 0;
        ready_ = ::poll(&ready, 1, 10000) == 1 && ::read(ends[0], &byte, 1) == 1;
        ::close(ends[0]);
    }
    ~PrivateBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    bool isReady() const { return ready_; }
    QString address() const { return QString::fromStdString(address_); }

private:
    fs::path folder_;
    std::string address_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// What systemd's manager and unit objects answer, scripted by the test.
class FakeSystemd : public QDBusVirtualObject {
public:
    explicit FakeSystemd(QDBusConnection bus) : bus_(std::move(bus)) {}

    std::map<QString, QString> fileStates;   // unit -> "enabled", "disabled", ...
    std::map<QString, QString> activeStates; // unit -> "active", "inactive"
    bool refuseAuthorisation = false;
    // As the package's polkit rule: starting is allowed, enabling is not.
    bool refuseUnitFiles = false;
    std::vector<QString> calls;
    std::vector<bool> interactiveFlags;  // of the calls that change something
    int subscriptions = 0;

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        calls.push_back(member);
        const auto args = message.arguments();
        auto reply = [&](const QVariantList& values) { connection.send(message.createReply(values)); };
        auto fail = [&](const char* name, const char* text) {
            connection.send(message.createErrorReply(QString::fromLatin1(name), QString::fromLatin1(text)));
        };
        if (message.interface() == "org.freedesktop.DBus.Properties" && member == "Get") {
            const QString unit = unitOfPath(message.path());
            reply({QVariant::fromValue(QDBusVariant(activeStates.count(unit) ? activeStates[unit] : "inactive"))});
            return true;
        }
        if (member == "GetUnitFileState") {
            const auto unit = args.value(0).toString();
            if (!fileStates.count(unit)) {
                fail("org.freedesktop.DBus.Error.FileNotFound", "No such file or directory");
            } else {
                reply({fileStates[unit]});
            }
            return true;
        }
        if (member == "LoadUnit") {
            reply({QVariant::fromValue(QDBusObjectPath(SystemdManager::unitPath(args.value(0).toString())))});
            return true;
        }
        if (member == "Subscribe") {
            ++subscriptions;
            reply({});
            return true;
        }
        if (member == "EnableUnitFiles" || member == "StartUnit") {
            interactiveFlags.push_back(message.isInteractiveAuthorizationAllowed());
            if (refuseAuthorisation || (refuseUnitFiles && member == "EnableUnitFiles")) {
                fail("org.freedesktop.DBus.Error.AccessDenied", "Access denied");
                return true;
            }
            if (member == "EnableUnitFiles") {
                for (const auto& unit : args.value(0).toStringList()) fileStates[unit] = "enabled";
                reply({true});
            } else {
                const auto unit = args.value(0).toString();
                activeStates[unit] = "active";
                reply({QVariant::fromValue(QDBusObjectPath("/org/freedesktop/systemd1/job/1"))});
                announce(unit);
            }
            return true;
        }
        fail("org.freedesktop.DBus.Error.UnknownMethod", "Unknown method");
        return true;
    }

    // The unit's PropertiesChanged, as systemd sends it to subscribers.
    void announce(const QString& unit) {
        auto signal = QDBusMessage::createSignal(SystemdManager::unitPath(unit), "org.freedesktop.DBus.Properties",
                                                 "PropertiesChanged");
        signal << QString("org.freedesktop.systemd1.Unit")
               << QVariantMap{{"ActiveState", activeStates[unit]}} << QStringList{};
        bus_.send(signal);
    }

private:
    QString unitOfPath(const QString& path) const {
        for (const auto& [unit, state] : fileStates) {
            if (SystemdManager::unitPath(unit) == path) return unit;
        }
        return {};
    }
    QDBusConnection bus_;
};

class SystemdDBusTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists("/usr/bin/dbus-daemon")) << "The D-Bus test needs dbus-daemon (package dbus-daemon).";
        ASSERT_TRUE(bus.isReady()) << "The test's own dbus-daemon did not start.";
        const auto name = QString::fromStdString(Uuid::random().text());
        serviceBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address(), "systemd-" + name));
        clientBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address(), "app-" + name));
        ASSERT_TRUE(serviceBus->isConnected() && clientBus->isConnected());
        fake = std::make_unique<FakeSystemd>(*serviceBus);
        ASSERT_TRUE(serviceBus->registerVirtualObject(SystemdManager::path, fake.get(), QDBusConnection::SubPath));
        ASSERT_TRUE(serviceBus->registerService(SystemdManager::service));
        manager = std::make_unique<SystemdManager>(*clientBus);
    }
    void TearDown() override {
        manager.reset();
        if (serviceBus) {
            serviceBus->unregisterObject(SystemdManager::path, QDBusConnection::UnregisterTree);
            QDBusConnection::disconnectFromBus(serviceBus->name());
        }
        if (clientBus) QDBusConnection::disconnectFromBus(clientBus->name());
    }

    ServiceRegistration::Status readStatus(SystemdServiceRegistration& registration) {
        std::optional<ServiceRegistration::Status> status;
        registration.readStatus([&](auto s) { status = s; });
        EXPECT_TRUE(test::waitFor([&] { return status.has_value(); }));
        return status.value_or(ServiceRegistration::Status::notFound);
    }

    PrivateBus bus;
    std::unique_ptr<QDBusConnection> serviceBus;
    std::unique_ptr<QDBusConnection> clientBus;
    std::unique_ptr<FakeSystemd> fake;
    std::unique_ptr<SystemdManager> manager;
};

TEST_F(SystemdDBusTest, RegistrationEnablesAndStartsTheUnitWithInteractiveAuthorisation) {
    SystemdServiceRegistration registration(*manager, daemonUnit);
    EXPECT_EQ(readStatus(registration), ServiceRegistration::Status::notFound);
    fake->fileStates[daemonUnit] = "disabled";
    EXPECT_EQ(readStatus(registration), ServiceRegistration::Status::notRegistered);

    std::optional<std::optional<PlatformError>> result;
    registration.registerService([&](auto error) { result = error; });
    ASSERT_TRUE(test::waitFor([&] { return result.has_value(); }));
    EXPECT_FALSE(result->has_value());
    const std::vector<QString> changes{"EnableUnitFiles", "StartUnit"};
    std::vector<QString> made;
    for (const auto& call : fake->calls) {
        if (call == "EnableUnitFiles" || call == "StartUnit") made.push_back(call);
    }
    EXPECT_EQ(made, changes);
    EXPECT_EQ(fake->interactiveFlags, (std::vector<bool>{true, true}));
    EXPECT_EQ(readStatus(registration), ServiceRegistration::Status::enabled);
}

TEST_F(SystemdDBusTest, ARefusedAuthorisationReadsAsRequiresApproval) {
    fake->fileStates[daemonUnit] = "disabled";
    fake->refuseAuthorisation = true;
    SystemdServiceRegistration registration(*manager, daemonUnit);
    std::optional<std::optional<PlatformError>> result;
    registration.registerService([&](auto error) { result = error; });
    ASSERT_TRUE(test::waitFor([&] { return result.has_value(); }));
    ASSERT_TRUE(result->has_value());
    EXPECT_TRUE(SystemdManager::isAuthorisationRefusal(**result));
    EXPECT_EQ(fake->calls.back(), "EnableUnitFiles") << "nothing is started after a refusal";
    EXPECT_EQ(readStatus(registration), ServiceRegistration::Status::requiresApproval);
}

TEST_F(SystemdDBusTest, TheFilterInstallerFollowsTheUnitAndItsChangeSignal) {
    fake->fileStates[filterUnit] = "disabled";
    const auto self = fs::read_symlink("/proc/self/exe");
    FilterInstaller installer(std::make_unique<SystemdFilterUnit>(*manager, filterUnit, self, self));
    installer.start();
    ASSERT_TRUE(test::waitFor([&] { return installer.status() == FilterStatus::off(); }));
    EXPECT_TRUE(test::waitFor([&] { return fake->subscriptions == 1; }));

    // Someone else switches the unit on: its signal leads to a refresh.
    fake->fileStates[filterUnit] = "enabled";
    fake->activeStates[filterUnit] = "active";
    fake->announce(filterUnit);
    EXPECT_TRUE(test::waitFor([&] { return installer.status() == FilterStatus::on(); }));
}

TEST_F(SystemdDBusTest, ActivationRefusedForWantOfAuthorisationWaitsForApproval) {
    fake->fileStates[filterUnit] = "disabled";
    fake->refuseAuthorisation = true;
    const auto self = fs::read_symlink("/proc/self/exe");
    FilterInstaller installer(std::make_unique<SystemdFilterUnit>(*manager, filterUnit, self, self));
    installer.activate();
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
    registration.registerService([&](auto error) { result = error; });
    ASSERT_TRUE(test::waitFor([&] { return result.has_value(); }));
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(readStatus(registration), ServiceRegistration::Status::requiresApproval);
    EXPECT_NE(fake->activeStates[daemonUnit], "active");
}

TEST_F(SystemdDBusTest, AMissingFilterUnitIsOffAndKeepOnCreatesNothing) {
    const auto self = fs::read_symlink("/proc/self/exe");
    FilterInstaller installer(std::make_unique<SystemdFilterUnit>(*manager, filterUnit, self, self));
    installer.setKeepOn(true);
    ASSERT_TRUE(test::waitFor([&] { return installer.status() == FilterStatus::off(); }));
    EXPECT_TRUE(std::none_of(fake->calls.begin(), fake->calls.end(), [](const QString& c) { return c == "StartUnit"; }));
}

}  // namespace
}  // namespace kestrand
