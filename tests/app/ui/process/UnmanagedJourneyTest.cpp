// The app where no systemd manages Kestrand's service and filter, and over
// systemd's manager as it fails and hangs: the shell's window (offscreen)
// over the real state object, whose service client talks to the real
// kestrand-daemon (with the service tests' fake filter), and whose
// registration and filter unit are the systemd forms on a bus of the
// test's choosing:
//   - no bus at all (an address where nothing listens);
//   - a private dbus-daemon on which nobody is systemd;
//   - a private dbus-daemon with a stand-in for systemd's manager, whose
//     start of the service's unit starts the real service.
// Each test case runs in a process of its own (one state object per
// program, as in the app).

#include <QDBusConnection>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "DaemonProcessSupport.h"
#include "ShownItems.h"
#include "FakeFilterServer.h"
#include "FakeSystemdBus.h"
#include "KestrandQmlImports.h"
#include "app/core/AppState.h"
#include "app/core/linux/IpcDaemonTransport.h"
#include "app/core/linux/SystemdFilterUnit.h"
#include "app/core/linux/SystemdManager.h"
#include "app/core/linux/SystemdServiceRegistration.h"
#include "app/ui/kit/ClickOutside.h"
#include "app/ui/kit/KeyboardUse.h"
#include "app/ui/kit/KitEngine.h"
#include "messages/Identifiers.h"

namespace kestrand::ui {
namespace {

using journey::allNamed;
using journey::isBehindClosedGate;
using journey::shown;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DaemonUnderTest;
using test::FakeFilterServer;
using test::FakeSystemd;
using test::PrivateBus;

const QString daemonUnit = QString::fromUtf8(ids::daemonUnitName);
const QString filterUnit = QString::fromUtf8(ids::filterUnitName);

class GuiEnvironment : public testing::Environment {
public:
    void SetUp() override {
        home_ = std::make_unique<test::TestFolder>();
        const fs::path root = home_->path();
        for (const char* dir : {"config", "data", "run"}) fs::create_directories(root / dir);
        fs::permissions(root / "run", fs::perms::owner_all);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
        qputenv("QML_DISABLE_DISK_CACHE", "1");
        static int argc = 1;
        static char name[] = "kestrand-unmanaged-journey";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QGuiApplication>(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("studio.velno"));
        QCoreApplication::setApplicationName(QStringLiteral("Kestrand"));
        KeyboardUse::shared();
        ClickOutside::install();
    }
    void TearDown() override {
        application_.reset();
        home_.reset();
    }

private:
    std::unique_ptr<test::TestFolder> home_;
    std::unique_ptr<QGuiApplication> application_;
};

[[maybe_unused]] const auto* environment = testing::AddGlobalTestEnvironment(new GuiEnvironment);

class UnmanagedJourneyTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::geteuid(), 0u) << "The daemon checks its peers and sets the immutable flag, so these tests run it "
                                      "as root; run the process label as root (CI does).";
        paths = DaemonUnderTest::pathsIn(folder.path());
        fs::create_directories(paths.prefix);
        filterServer = std::make_unique<FakeFilterServer>(paths.filterSocket);
    }

    void TearDown() override {
        content.reset();
        state.reset();
        installer.reset();
        client.reset();
        manager.reset();
        if (fake && serviceBus) serviceBus->unregisterObject(SystemdManager::path, QDBusConnection::UnregisterTree);
        for (const auto& name : connectionNames) QDBusConnection::disconnectFromBus(name);
    }

    void startDaemon() {
        daemonProcess = std::make_unique<DaemonUnderTest>(
            paths, std::vector<std::string>{"--client-requirement", "uid:0", "--refresh-interval", "0.5"});
        ASSERT_TRUE(daemonProcess->isReady()) << daemonProcess->logText();
    }

    QDBusConnection connect(const QString& address, const QString& name) {
        connectionNames.push_back(name);
        return QDBusConnection::connectToBus(address, name);
    }

    // The app over the systemd forms on `bus`, its window loaded and its
    // services started as the app's entry starts them.
    void openApp(const QDBusConnection& bus) {
        manager = std::make_unique<SystemdManager>(bus);
        manager->plainTimeoutMs = 2000;
        client = std::make_unique<DaemonClient>(std::make_unique<IpcDaemonTransport>(paths.socket),
                                                std::make_unique<SystemdServiceRegistration>(*manager, daemonUnit),
                                                ContinuousClock::system());
        client->checkInterval = 300ms;
        client->replyTimeout = 1s;
        // The app runs from the prefix of the units it would switch on.
        const auto self = fs::read_symlink("/proc/self/exe");
        installer = std::make_unique<FilterInstaller>(std::make_unique<SystemdFilterUnit>(*manager, filterUnit, self, self));
        AppState::Dependencies dependencies;
        dependencies.daemon = client.get();
        dependencies.filter = installer.get();
        dependencies.builtInLists = std::vector<SiteList>{};
        state = std::make_unique<AppState>(std::move(dependencies));
        registerCoreObject("AppState", state.get());
        addImportPaths(engine);
        prepareEngine(engine);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Kestrand/Shell/ContentView.qml")));
        content.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(content) << component.errorString().toStdString();
        window.resize(1100, 760);
        content->setParentItem(window.contentItem());
        content->setSize(QSizeF(1100, 760));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QQuickItem* find(const QString& name) const { return shown(content.get(), name); }
    std::string textOf(const char* name) const {
        auto* item = find(QString::fromLatin1(name));
        return item ? item->property("text").toString().toStdString() : std::string("<no shown item ") + name + ">";
    }
    bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 20000); }
    void click(const QString& name) {
        QQuickItem* item = nullptr;
        ASSERT_TRUE(waitFor([&] {
            item = find(name);
            return item && item->width() > 0 && item->isEnabled();
        })) << "no shown, enabled " << name.toStdString();
        QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        for (int i = 0; i < 50; ++i) {
            QTest::qWait(20);
            const QPoint now = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
            if (now == centre) break;
            centre = now;
        }
        ASSERT_TRUE(waitFor([&] { return !isBehindClosedGate(item); }));
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre);
        QTest::qWait(30);
    }
    void openSection(const char* section) {
        content->setProperty("selection", QString::fromLatin1(section));
        ASSERT_TRUE(waitFor([&] { return content->property("selection").toString() == QLatin1String(section); }));
    }

    // The journey of a person on such a machine: the window shows the plan,
    // a block starts from the Blocks screen, and Settings says blocking
    // works. No text on screen carries D-Bus's own words.
    void showsThePlanStartsABlockAndBlockingWorks() {
        ASSERT_TRUE(waitFor([&] { return find("newBlockButton") != nullptr || find("emptyNewBlockButton") != nullptr; }))
            << "the Blocks screen shows no plan: " << textOf("planUnavailableTitle") << "\n" << daemonProcess->logText();
        auto lists = state->lists();
        SiteList list = SiteList::newOwnList(lists, Uuid::random());
        list.name = "Reading";
        list.sites = {"news.example"};
        lists.push_back(list);
        state->setLists(lists);
        click(find("emptyNewBlockButton") ? QStringLiteral("emptyNewBlockButton") : QStringLiteral("newBlockButton"));
        click(QStringLiteral("listChoice_") + QString::fromStdString(list.id.text()));
        click(QStringLiteral("startBlockingButton"));
        ASSERT_TRUE(waitFor([&] { return state->blockList().size() == 1 && find("blockCards") != nullptr; }))
            << textOf("commandFailureMessage");
        EXPECT_TRUE(state->plan().has_value());

        ASSERT_NO_FATAL_FAILURE(openSection("settings"));
        ASSERT_TRUE(waitFor([&] { return textOf("protectionTitle") == "Blocking works"; }))
            << textOf("protectionTitle") << "\n" << daemonProcess->logText();
        EXPECT_EQ(installer->status(), FilterStatus::on());
        EXPECT_TRUE(installer->isManagedOutside());
        EXPECT_TRUE(client->isManagedOutside());
        EXPECT_EQ(client->status().kind(), DaemonStatus::Kind::connected);
    }

    test::TestFolder folder;
    DaemonUnderTest::Paths paths;
    std::unique_ptr<FakeFilterServer> filterServer;
    std::unique_ptr<DaemonUnderTest> daemonProcess;
    std::vector<QString> connectionNames;
    std::unique_ptr<QDBusConnection> serviceBus;
    std::unique_ptr<FakeSystemd> fake;
    std::unique_ptr<SystemdManager> manager;
    std::unique_ptr<DaemonClient> client;
    std::unique_ptr<FilterInstaller> installer;
    std::unique_ptr<AppState> state;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> content;
};

TEST_F(UnmanagedJourneyTest, WithoutASystemBusTheAppTalksToTheRunningServiceAndBlockingWorks) {
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    const auto bus = connect(QString::fromStdString("unix:path=" + (folder.path() / "no-bus").string()), "no-bus");
    ASSERT_FALSE(bus.isConnected());
    ASSERT_NO_FATAL_FAILURE(openApp(bus));
    showsThePlanStartsABlockAndBlockingWorks();
}

TEST_F(UnmanagedJourneyTest, OnABusWithoutSystemdTheAppTalksToTheRunningServiceAndBlockingWorks) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isReady()) << "The test's own dbus-daemon did not start.";
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    ASSERT_NO_FATAL_FAILURE(openApp(connect(bus.address(), "app")));
    showsThePlanStartsABlockAndBlockingWorks();
}

// Over systemd's manager: the service's unit is enabled but its service
// does not run. Turn on starts it once, without enabling anything, and the
// setup then reads the real service's answer.
TEST_F(UnmanagedJourneyTest, TurnOnStartsAnEnabledServiceThatDoesNotRun) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isReady()) << "The test's own dbus-daemon did not start.";
    serviceBus = std::make_unique<QDBusConnection>(connect(bus.address(), "systemd"));
    fake = std::make_unique<FakeSystemd>(*serviceBus);
    ASSERT_TRUE(serviceBus->registerVirtualObject(SystemdManager::path, fake.get(), QDBusConnection::SubPath));
    ASSERT_TRUE(serviceBus->registerService(SystemdManager::service));
    fake->fileStates[daemonUnit] = "enabled";
    fake->activeStates[daemonUnit] = "inactive";
    fake->fileStates[filterUnit] = "enabled";
    fake->activeStates[filterUnit] = "active";
    // As the package's polkit rule without an administrator: starting
    // only.
    fake->refuseUnitFiles = true;
    fake->refuseRestart = true;
    fake->onStarted = [this](const QString& unit) {
        if (unit == daemonUnit) startDaemon();
    };
    ASSERT_NO_FATAL_FAILURE(openApp(connect(bus.address(), "app")));
    ASSERT_NO_FATAL_FAILURE(openSection("settings"));
    ASSERT_TRUE(waitFor([&] { return client->status() == DaemonStatus::notRunning(); }))
        << client->status().name().toStdString();
    EXPECT_TRUE(fake->changes.empty()) << "nothing is started before a person asks";

    click(QStringLiteral("serviceRowFix"));  // shows the setup
    ASSERT_TRUE(waitFor([&] { return textOf("setupDaemonState") == "The service does not answer."; }))
        << textOf("setupDaemonState");
    QQuickItem* turnOn = find(QStringLiteral("setupDaemonAction"));
    click(QStringLiteral("setupDaemonAction"));  // "Turn on"
    // While the start waits, the button takes no second click.
    EXPECT_TRUE(!turnOn->isEnabled() || !turnOn->isVisible());
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier,
                      turnOn->mapToScene(QPointF(turnOn->width() / 2, turnOn->height() / 2)).toPoint());
    ASSERT_TRUE(waitFor([&] { return textOf("setupDaemonState") == "The service runs."; }))
        << textOf("setupDaemonState") << " / " << client->status().name().toStdString();
    EXPECT_EQ(fake->changes, (std::vector<std::pair<QString, bool>>{{"StartUnit", true}}));
    ASSERT_TRUE(waitFor([&] { return textOf("setupTitle") == "Blocking works"; }))
        << textOf("setupTitle") << " / " << textOf("setupFilterState");
    EXPECT_FALSE(installer->isManagedOutside());
}

}  // namespace
}  // namespace kestrand::ui
