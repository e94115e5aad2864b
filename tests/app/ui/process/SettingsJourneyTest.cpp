// The setup and the Settings screen as a person meets them: the shell's
// window (offscreen) over the real state object, whose service client talks
// to the real kestrand-daemon. The service's registration and the filter's
// unit are the core's fakes, as there is no systemd here. Clicks and keys
// go to the window; the settings and the autostart entry go to a
// configuration folder of the test's own.

#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "DaemonProcessSupport.h"
#include "FakeFilterServer.h"
#include "FakeServices.h"
#include "KestrandQmlImports.h"
#include "app/core/AppState.h"
#include "app/core/LoginItem.h"
#include "app/core/linux/IpcDaemonTransport.h"
#include "app/ui/kit/Appearance.h"
#include "app/ui/kit/ClickOutside.h"
#include "app/ui/kit/KeyboardUse.h"
#include "app/ui/kit/KitEngine.h"

namespace kestrand::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DaemonUnderTest;
using test::FakeFilterServer;
using test::FakeFilterUnit;
using test::FakeServiceRegistration;

// The user's configuration folder for the whole program: QSettings and the
// autostart entry read XDG_CONFIG_HOME, so it is set before either is used.
fs::path& configHome() {
    static fs::path path;
    return path;
}

// The service and the state object, one per program as in the app (the
// QML reads the state as K.AppState, registered once).
struct Rig {
    test::TestFolder folder;
    DaemonUnderTest::Paths paths = DaemonUnderTest::pathsIn(folder.path());
    std::unique_ptr<FakeFilterServer> filterServer;
    std::unique_ptr<DaemonUnderTest> daemonProcess;
    FakeServiceRegistration* registration = nullptr;
    FakeFilterUnit* unit = nullptr;
    std::unique_ptr<DaemonClient> client;
    std::unique_ptr<FilterInstaller> installer;
    std::unique_ptr<AppState> state;

    Rig() {
        fs::create_directories(paths.prefix);
        filterServer = std::make_unique<FakeFilterServer>(paths.filterSocket);
        daemonProcess = std::make_unique<DaemonUnderTest>(
            paths, std::vector<std::string>{"--client-requirement", "uid:0", "--refresh-interval", "0.5"});
        auto registrationFake = std::make_unique<FakeServiceRegistration>();
        registration = registrationFake.get();
        registration->status = ServiceRegistration::Status::notRegistered;
        client = std::make_unique<DaemonClient>(std::make_unique<IpcDaemonTransport>(paths.socket),
                                                std::move(registrationFake), ContinuousClock::system());
        // Only the journey's own refreshes (Turn on, Check again) ask the
        // service; the poll would answer for them.
        client->checkInterval = 1h;
        auto unitFake = std::make_unique<FakeFilterUnit>();
        unit = unitFake.get();
        installer = std::make_unique<FilterInstaller>(std::move(unitFake));
        AppState::Dependencies dependencies;
        dependencies.daemon = client.get();
        dependencies.filter = installer.get();
        dependencies.builtInLists = std::vector<SiteList>{};
        state = std::make_unique<AppState>(std::move(dependencies));
        registerCoreObject("AppState", state.get());
        registerCoreObject("LoginItem", &LoginItem::shared());
    }
};

std::unique_ptr<Rig>& rigSlot() {
    static std::unique_ptr<Rig> rig;
    return rig;
}

class GuiEnvironment : public testing::Environment {
public:
    void SetUp() override {
        char folder[] = "/tmp/kestrand-settings-journey-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        configHome() = folder;
        ::setenv("XDG_CONFIG_HOME", folder, 1);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
        qputenv("QML_DISABLE_DISK_CACHE", "1");
        static int argc = 1;
        static char name[] = "kestrand-settings-journey";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QGuiApplication>(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("studio.velno"));
        QCoreApplication::setApplicationName(QStringLiteral("Kestrand"));
        KeyboardUse::shared();
        ClickOutside::install();
        Appearance::shared()->start(nullptr);
    }
    void TearDown() override {
        rigSlot().reset();
        application_.reset();
        std::error_code ignored;
        fs::remove_all(configHome(), ignored);
    }

private:
    std::unique_ptr<QGuiApplication> application_;
};

[[maybe_unused]] const auto* environment = testing::AddGlobalTestEnvironment(new GuiEnvironment);

class SettingsJourneyTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::geteuid(), 0u) << "The daemon checks its peers and sets the immutable flag, so these tests run it "
                                      "as root; run the process label as root (CI does).";
        if (!rigSlot()) rigSlot() = std::make_unique<Rig>();
        rig = rigSlot().get();
        ASSERT_TRUE(rig->daemonProcess->isReady()) << rig->daemonProcess->logText();
        addImportPaths(engine);
        prepareEngine(engine);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Kestrand/Shell/ContentView.qml")));
        view.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(view) << component.errorString().toStdString();
        window.resize(1000, 700);
        view->setParentItem(window.contentItem());
        view->setSize(QSizeF(1000, 700));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void TearDown() override {
        view.reset();
        if (rig) rig->state->setShowingSetup(false);
    }

    // By object name, in the object tree or, for a Repeater's items, which
    // hang only in the item tree, in that.
    QQuickItem* find(const char* name) const {
        const QString wanted = QString::fromLatin1(name);
        if (auto* item = view->findChild<QQuickItem*>(wanted)) return item;
        return findItem(view.get(), wanted);
    }
    static QQuickItem* findItem(QQuickItem* item, const QString& name) {
        for (QQuickItem* child : item->childItems()) {
            if (child->objectName() == name) return child;
            if (auto* found = findItem(child, name)) return found;
        }
        return nullptr;
    }
    std::string textOf(const char* name) const {
        auto* item = find(name);
        return item ? item->property("text").toString().toStdString() : std::string("<no item ") + name + ">";
    }
    // A real click in the middle of the item, once it is laid out.
    void click(const char* name) {
        QQuickItem* item = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            item = find(name);
            return item && item->isVisible() && item->width() > 0 && item->isEnabled();
        })) << "no visible, enabled " << name << (item ? "" : " (none)")
             << (item ? " visible " + std::to_string(item->isVisible()) + " width " + std::to_string(item->width()) +
                            " enabled " + std::to_string(item->isEnabled())
                      : std::string());
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 15000); }
    void openSettings() {
        view->setProperty("selection", QStringLiteral("settings"));
        ASSERT_TRUE(waitFor([&] { return find("loginSwitch") != nullptr; })) << "the Settings screen did not load";
    }

    Rig* rig = nullptr;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;
};

TEST_F(SettingsJourneyTest, SetupTurnsOnBothPartsAndReturnPressesDone) {
    const std::string serviceOff = "The Kestrand background service is off. Kestrand cannot start a block.";
    ASSERT_TRUE(waitFor([&] { return textOf("daemonBannerMessage") == serviceOff; })) << textOf("daemonBannerMessage");

    click("daemonBannerSecondaryButton");  // "Details"
    ASSERT_TRUE(waitFor([&] { return textOf("setupTitle") == "Set up blocking"; })) << textOf("setupTitle");
    EXPECT_TRUE(rig->state->isShowingSetup());
    EXPECT_EQ(textOf("setupDaemonState"), "The service is off.");
    ASSERT_TRUE(waitFor([&] { return textOf("setupFilterState") == "The filter is off."; })) << textOf("setupFilterState");
    // While a part needs the user, Return neither closes nor turns anything on.
    QTest::keyClick(&window, Qt::Key_Return);
    QTest::qWait(100);
    EXPECT_TRUE(rig->state->isShowingSetup());
    EXPECT_EQ(rig->registration->registerCount, 0);

    click("setupDaemonAction");  // "Turn on"
    ASSERT_TRUE(waitFor([&] { return textOf("setupDaemonState") == "The service runs."; }))
        << textOf("setupDaemonState") << "\n" << rig->daemonProcess->logText();
    EXPECT_EQ(rig->registration->registerCount, 1);
    EXPECT_TRUE(waitFor([&] { return find("daemonBannerMessage") == nullptr; }))
        << "the banner stays: " << textOf("daemonBannerMessage");

    click("setupFilterAction");  // "Turn on"
    ASSERT_TRUE(waitFor([&] { return rig->unit->switchOnCount == 1 && textOf("setupFilterState") != "The filter is off."; }))
        << textOf("setupFilterState");

    QSignalSpy refreshed(rig->client.get(), &DaemonClient::refreshed);
    const int reads = rig->unit->readCount;
    click("checkAgainButton");
    // Both parts were asked again, and the check is over.
    ASSERT_TRUE(waitFor([&] {
        return refreshed.count() >= 1 && rig->unit->readCount > reads && find("checkAgainButton")->isEnabled();
    }));
    ASSERT_TRUE(waitFor([&] { return textOf("setupTitle") == "Blocking works"; }))
        << textOf("setupTitle") << " / " << textOf("setupFilterState") << "\n" << rig->daemonProcess->logText();
    EXPECT_EQ(textOf("setupFilterState"), "The filter blocks websites.");
    EXPECT_EQ(textOf("setupDoneButton"), "Done");

    // The click left the keyboard on "Check again": Return checks again and
    // the dialog stays.
    ASSERT_TRUE(window.activeFocusItem());
    ASSERT_EQ(window.activeFocusItem()->objectName(), "checkAgainButton");
    const int readsBefore = rig->unit->readCount;
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return rig->unit->readCount > readsBefore && find("checkAgainButton")->isEnabled(); }))
        << "Return did not press Check again";
    EXPECT_TRUE(rig->state->isShowingSetup());

    // Tab to "Done": Return presses it.
    for (int i = 0; i < 6 && window.activeFocusItem()->objectName() != "setupDoneButton"; ++i) {
        QTest::keyClick(&window, Qt::Key_Tab);
    }
    ASSERT_EQ(window.activeFocusItem()->objectName(), "setupDoneButton");
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return !rig->state->isShowingSetup(); })) << "Return did not press Done";
}

TEST_F(SettingsJourneyTest, LaunchAtLoginWritesTheAutostartEntryAndRemovesIt) {
    const fs::path entry = configHome() / "autostart" / "studio.velno.Kestrand.desktop";
    fs::remove(entry);
    std::error_code error;
    const std::string executable = fs::read_symlink("/proc/self/exe", error).string();
    ASSERT_FALSE(error);
    ASSERT_NO_FATAL_FAILURE(openSettings());
    ASSERT_TRUE(waitFor([&] { return !find("loginSwitch")->property("isOn").toBool(); }));

    click("loginSwitch");
    ASSERT_TRUE(waitFor([&] { return fs::exists(entry); })) << entry;
    std::ifstream file(entry);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("[Desktop Entry]\n"), std::string::npos) << text.str();
    // The entry starts this program (the running app) in the background.
    const auto exec = text.str().find("\nExec=");
    ASSERT_NE(exec, std::string::npos) << text.str();
    const std::string execLine = text.str().substr(exec + 1, text.str().find('\n', exec + 1) - exec - 1);
    EXPECT_NE(execLine.find(executable), std::string::npos) << execLine;
    EXPECT_TRUE(execLine.ends_with(" --background")) << execLine;
    EXPECT_TRUE(waitFor([&] { return find("loginSwitch")->property("isOn").toBool(); }));

    click("loginSwitch");
    EXPECT_TRUE(waitFor([&] { return !fs::exists(entry); })) << entry;
    EXPECT_TRUE(waitFor([&] { return !find("loginSwitch")->property("isOn").toBool(); }));
}

// systemd did not answer one read of the filter's unit in time: the setup
// shows the filter as being read and offers no Turn on, and the next read,
// made without anyone's click, shows it as it is.
TEST_F(SettingsJourneyTest, AReadThatTimedOutOffersNoTurnOnAndTheNextReadTellsTheTruth) {
    rig->registration->status = ServiceRegistration::Status::enabled;
    rig->unit->state = {true, true};
    rig->installer->rereadDelay = 500ms;
    rig->state->setShowingSetup(true);
    click("checkAgainButton");
    ASSERT_TRUE(waitFor([&] { return textOf("setupTitle") == "Blocking works"; }))
        << textOf("setupTitle") << " / " << textOf("setupDaemonState") << " / " << textOf("setupFilterState");
    const int switchOns = rig->unit->switchOnCount;

    rig->unit->nextReads = {test::managerTimeOut()};
    click("checkAgainButton");
    ASSERT_TRUE(waitFor([&] { return textOf("setupFilterState") == "Kestrand is looking for the filter."; }))
        << textOf("setupFilterState");
    EXPECT_FALSE(find("setupFilterAction")->isVisible()) << "offers " << textOf("setupFilterAction");
    EXPECT_EQ(textOf("setupTitle"), "Set up blocking");

    ASSERT_TRUE(waitFor([&] { return textOf("setupTitle") == "Blocking works"; }))
        << textOf("setupTitle") << " / " << textOf("setupFilterState");
    EXPECT_EQ(textOf("setupFilterState"), "The filter blocks websites.");
    EXPECT_EQ(rig->unit->switchOnCount, switchOns) << "nothing was started";
}

// What the app reads at its next start, from a new process.
std::string appearanceAtNextStart() {
    QProcess probe;
    probe.start(QStringLiteral(KESTRAND_APPEARANCE_PROBE), {});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
        return "the probe failed: " + probe.readAllStandardError().toStdString();
    }
    return probe.readAllStandardOutput().trimmed().toStdString();
}

TEST_F(SettingsJourneyTest, AppearanceChoiceOutlivesARestart) {
    ASSERT_NO_FATAL_FAILURE(openSettings());
    // Each choice in turn, from the stored "system" of a first start.
    const struct {
        const char* segment;
        const char* nextStart;
        bool dark;
    } cases[] = {{"appearance_dark", "dark dark", true}, {"appearance_light", "light light", false}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.segment);
        click(row.segment);
        EXPECT_TRUE(waitFor([&] { return Appearance::shared()->isDark() == row.dark; }));
        EXPECT_TRUE(find(row.segment)->property("isChosen").toBool());
        EXPECT_EQ(appearanceAtNextStart(), row.nextStart);
    }
}

}  // namespace
}  // namespace kestrand::ui
