// The shell over the real state object (on the core's fake transport):
// the names and value types the QML reads exist as the core declares them.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

#include "CoreTestSupport.h"
#include "GateWait.h"
#include "KestrandQmlImports.h"
#include "app/ui/kit/KitEngine.h"
#include "app/ui/shell/AppLauncher.h"
#include "app/ui/shell/ShellCommands.h"

namespace kestrand::ui {
namespace {

// One state per program, as in the app: K.AppState is registered once.
kestrand::test::CoreRig& sharedRig() {
    static auto* rig = [] {
        auto* made = new kestrand::test::CoreRig;
        registerCoreObject("AppState", made->state.get());
        return made;
    }();
    return *rig;
}

class RealStateTest : public testing::Test {
protected:
    void SetUp() override {
        rig = &sharedRig();
        addImportPaths(engine);
        prepareEngine(engine);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Kestrand/Shell/ContentView.qml")));
        view.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(view) << component.errorString().toStdString();
        window.resize(1000, 640);
        view->setParentItem(window.contentItem());
        view->setSize(QSizeF(1000, 640));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QQuickItem* find(const char* name) const { return view->findChild<QQuickItem*>(QString::fromLatin1(name)); }
    QString textOf(const char* name) const {
        auto* item = find(name);
        return item ? item->property("text").toString() : QStringLiteral("<no item %1>").arg(QLatin1String(name));
    }
    void click(QQuickItem* item) {
        ASSERT_TRUE(item);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    kestrand::test::CoreRig* rig = nullptr;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;
};

TEST_F(RealStateTest, ConfirmationStripAndFooterWorkOnTheRealState) {
    // The launch task started the sync with the service.
    EXPECT_TRUE(rig->state->syncsWithDaemon());
    // The footer reads the protection level as the core's enumeration: the
    // fake filter unit is off, so blocking does not work.
    EXPECT_TRUE(kestrand::test::waitFor([&] { return rig->state->protectionLevel() == ProtectionLevel::notWorking; }));
    EXPECT_TRUE(kestrand::test::waitFor([&] { return textOf("protectionFooterText") == QStringLiteral("Blocking isn’t working"); }))
        << textOf("protectionFooterText").toStdString();

    QSignalSpy accepted(rig->state.get(), &AppState::confirmationAccepted);
    const QString id = rig->state->askConfirmation(QStringLiteral("End “Deep work” now?"), QStringLiteral("It ends."),
                                                   QStringLiteral("End block"), QStringLiteral("Keep blocking"));
    EXPECT_TRUE(kestrand::test::waitFor([&] { return textOf("confirmTitle") == QStringLiteral("End “Deep work” now?"); }))
        << textOf("confirmTitle").toStdString();
    // A question takes no press the moment it shows: a person reads it first.
    kestrand::test::waitOutCommitGate();
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_FALSE(rig->state->confirmation().has_value());
    ASSERT_EQ(accepted.count(), 1);
    EXPECT_EQ(accepted.at(0).at(0).toString(), id);

    rig->state->setCommandFailure(std::string("This block runs already."));
    auto* strip = find("commandFailureStrip");
    ASSERT_TRUE(strip);
    EXPECT_TRUE(strip->isVisible());
    QTest::qWait(50);  // the strip lays out
    // The question's layer fades out over the window before the strip can
    // be reached.
    EXPECT_TRUE(kestrand::test::waitFor([&] { return !find("confirmationLayer")->isVisible(); }));
    click(find("commandFailurePrimaryButton"));
    EXPECT_FALSE(rig->state->commandFailure().has_value());
    EXPECT_FALSE(strip->isVisible());
}

// The tray panel and the main window read the one state object, so both
// always show the same lists and blocks.
// The check compares the app with the prefix whose units it would switch
// on; the text names that prefix, not the folder the app runs from.
TEST_F(RealStateTest, TheWrongFolderBannerNamesThePrefixTheCheckUses) {
    rig->unit->prefix = "/usr/local/kestrand";
    rig->unit->fromPrefix = false;
    rig->filter->activate();
    const QString expected = QStringLiteral("Open Kestrand from its install folder, /usr/local/kestrand, then turn on the filter.");
    auto bannerText = [&] {
        std::function<QQuickItem*(QQuickItem*)> search = [&](QQuickItem* item) -> QQuickItem* {
            for (QQuickItem* child : item->childItems()) {
                if (child->objectName() == QLatin1String("filterBannerMessage")) return child;
                if (auto* found = search(child)) return found;
            }
            return nullptr;
        };
        auto* item = search(view.get());
        return item ? item->property("text").toString() : QString();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return bannerText() == expected; }, 5000)) << bannerText().toStdString();
    rig->unit->fromPrefix = true;
}

TEST(AppLauncherTest, WindowAndTrayPanelShareTheOneState) {
    auto& rig = sharedRig();
    AppLauncher launcher;
    ASSERT_TRUE(launcher.launch({.showWindow = false, .withTray = false}));
    auto* window = launcher.mainWindow();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isVisible());  // --background: no window at start
    auto* panel = ShellCommands::shared()->trayPanel();
    ASSERT_TRUE(panel);
    auto* content = window->findChild<QQuickItem*>(QStringLiteral("contentView"));
    auto* panelContent = panel->findChild<QQuickItem*>(QStringLiteral("trayPanelContent"));
    ASSERT_TRUE(content);
    ASSERT_TRUE(panelContent);
    QObject* state = rig.state.get();
    EXPECT_EQ(content->property("state").value<QObject*>(), state);
    EXPECT_EQ(panelContent->property("state").value<QObject*>(), state);

    ShellCommands::shared()->showMainWindow();
    EXPECT_TRUE(window->isVisible());
    window->close();  // the close button: hidden, not destroyed
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(launcher.mainWindow(), window);
    ShellCommands::shared()->showMainWindow();
    EXPECT_TRUE(window->isVisible());
}

// The real panel hides when it loses the focus; the tray click that took
// the focus does not open it again.
TEST(AppLauncherTest, TrayPanelClosedByAClickOnTheTrayIconStaysClosed) {
    sharedRig();
    AppLauncher launcher;
    ASSERT_TRUE(launcher.launch({.showWindow = true, .withTray = false}));
    auto* window = launcher.mainWindow();
    auto* panel = ShellCommands::shared()->trayPanel();
    ASSERT_TRUE(window);
    ASSERT_TRUE(panel);
    ShellCommands::shared()->toggleTrayPanel();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    window->requestActivate();  // the press elsewhere takes the focus
    EXPECT_TRUE(kestrand::test::waitFor([&] { return !panel->isVisible(); }));
    ShellCommands::shared()->toggleTrayPanel();
    EXPECT_FALSE(panel->isVisible());
    ShellCommands::shared()->toggleTrayPanel();
    EXPECT_TRUE(panel->isVisible());
    ShellCommands::shared()->hideTrayPanel();
}

}  // namespace
}  // namespace kestrand::ui
