// The Blocks and Lists screens, the add-to-list dialog and the tray panel as
// the app shows them (the window's content and the tray panel loaded
// offscreen, driven with real clicks and keys) over the real AppState,
// talking to the real kestrand-daemon over real sockets.

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <QtQml/qqml.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "DaemonProcessSupport.h"
#include "ShownItems.h"
#include "EventLoopSupport.h"
#include "FakeFilterServer.h"
#include "FakeServices.h"
#include "KestrandQmlImports.h"
#include "app/core/AppState.h"
#include "app/core/StateValues.h"
#include "app/core/linux/IpcDaemonTransport.h"
#include "app/model/HostLists.h"
#include "app/model/ListStore.h"
#include "app/ui/kit/KitEngine.h"

namespace kestrand::ui {
namespace {

using journey::allNamed;
using journey::isBehindClosedGate;
using journey::shown;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DaemonUnderTest;
using test::FakeFilterServer;

// Both texts are compared whole, with the state's commandFailure and with the message on the
// strip, so a change of wording in the service has to be made here too.
const std::string lostPlanRefusal = "The background service lost its saved plan, so it cannot take a change now.";
const std::string hardBlockRefusal = "A hard block runs to its end.";

// The one GUI application of the program, offscreen, with a home of its
// own: the settings, the user's data folder and the system data folders
// (where the fixture desktop entry lives) point into a folder of the run.
class JourneyApplication : public testing::Environment {
public:
    // The order matters: the folders and variables come first, because Qt picks its platform and
    // its standard paths from the environment, and the application is made only after that.
    void SetUp() override {
        home_ = std::make_unique<test::TestFolder>();
        const fs::path root = home_->path();
        for (const char* dir : {"config", "data", "system/applications", "run"}) fs::create_directories(root / dir);
        // The call replaces the mode rather than adding to it, which leaves 0700. A runtime
        // directory has to belong to its user alone, and Qt complains about one that is open to
        // others.
        fs::permissions(root / "run", fs::perms::owner_all);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (root / "system").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("QT_QUICK_BACKEND", "software", 1);
        ::setenv("QML_DISABLE_DISK_CACHE", "1", 1);
        // The stream is a temporary, so the file is written and closed at the end of the
        // statement. "chat" occurs in this entry and not in Painter, which lets a search tell the
        // two apart.
        std::ofstream(root / "system/applications/org.example.Chatter.desktop")
            << "[Desktop Entry]\nType=Application\nName=Chatter\nExec=chatter\nIcon=org.example.Chatter\n";
        std::ofstream(root / "system/applications/org.example.Painter.desktop")
            << "[Desktop Entry]\nType=Application\nName=Painter\nExec=painter\n";
        // The built-in lists with their hosts, from the source tree.
        HostLists::setResourceDirectory(KESTRAND_RESOURCE_DIR);
        // QGuiApplication keeps a reference to argc and the argv pointer for its whole life, so
        // all three are static; locals would be gone once SetUp returns.
        static int argc = 1;
        static char name[] = "kestrand-blocks-journeys";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QGuiApplication>(argc, argv);
        // The state object of the test that runs now; each test's engine
        // asks for it once.
        qmlRegisterSingletonType<QObject>("Kestrand.Kit", 1, 0, "AppState", [](QQmlEngine*, QJSEngine*) -> QObject* {
            // The fixture's unique_ptr owns the state. Without this the engine would take the
            // singleton as its own and delete it too.
            QJSEngine::setObjectOwnership(current, QJSEngine::CppOwnership);
            return current;
        });
    }
    void TearDown() override {
        // The application goes first, while the folders its paths point into still exist.
        application_.reset();
        home_.reset();
    }

    // Borrowed, not owned. The type is registered once for the whole program but the state is new
    // for each test, so the callback reads this pointer when an engine asks; it has to be set
    // before any QML loads.
    static inline QObject* current = nullptr;

private:
    std::unique_ptr<test::TestFolder> home_;
    std::unique_ptr<QGuiApplication> application_;
};

// Registering during static initialisation puts SetUp ahead of the first test. GoogleTest owns the
// object and deletes it; the variable is there only to make the call happen.
[[maybe_unused]] const auto* environment = testing::AddGlobalTestEnvironment(new JourneyApplication);

// The windows live in this thread, so a plain sleep would freeze them; the wait runs their events
// instead. The default limit only bounds a failing test, since a condition that comes true ends
// the wait early.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    return test::processEventsUntil(done, limit);
}

// The condition is never true, so the wait runs to its limit, and its false result means nothing
// here.
void spinFor(std::chrono::milliseconds span) {
    spinUntil([] { return false; }, span);
}

// QQuickItem's isVisible is also false when a parent is hidden, so the size of the result counts
// what really shows. Callers that compare the texts with another source sort both sides first.
QStringList shownTexts(QObject* root, const QString& name) {
    QStringList texts;
    for (QQuickItem* item : allNamed(root, name)) {
        if (item->isVisible()) texts.append(item->property("text").toString());
    }
    return texts;
}

// Each test gets a folder, daemon, state and QML engine of its own. SetUp builds them from the
// service up to the windows; the helpers then find items by objectName, send input to the main
// window and run events until the state or the screen has followed.
class BlocksJourneyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::geteuid(), 0u) << "The daemon checks its peers and sets the immutable flag, so these tests run it "
                                      "as root; run the process label as root (CI does).";
        paths = DaemonUnderTest::pathsIn(folder.path());
        fs::create_directories(paths.prefix);
        // The fake filter takes its socket path from the same Paths that startDaemon hands to the
        // daemon, and it is made before the daemon starts.
        filter = std::make_unique<FakeFilterServer>(paths.filterSocket);
        startDaemon();
        daemon = std::make_unique<DaemonClient>(std::make_unique<IpcDaemonTransport>(paths.socket),
                                                std::make_unique<kestrand::test::FakeServiceRegistration>(),
                                                ContinuousClock::system());
        // Both are set before start() and are short beside the 15 s of spinUntil, because a test
        // that silences the service waits that long at most for the screen to notice.
        daemon->checkInterval = 300ms;
        daemon->replyTimeout = 1s;
        installer = std::make_unique<FilterInstaller>(std::make_unique<kestrand::test::FakeFilterUnit>());
        AppState::Dependencies dependencies;
        // Plain pointers: the fixture keeps both objects, and they have to outlive the state.
        dependencies.daemon = daemon.get();
        dependencies.filter = installer.get();
        dependencies.listStore = std::make_shared<ListStore>(listFile());
        state = std::make_unique<AppState>(std::move(dependencies));
        // Loading the content makes QML ask for the AppState singleton, so the pointer is set
        // before that; otherwise the callback would hand out null.
        JourneyApplication::current = state.get();
        state->startSyncingWithDaemon();
        daemon->start();
        // The screens load only once a plan has arrived, so every test starts from a service that
        // answers.
        ASSERT_TRUE(spinUntil([&] { return state->plan().has_value(); })) << daemonProcess->logText();

        // Imports are resolved while a component loads, so the engine is prepared before the first
        // load.
        addImportPaths(engine);
        prepareEngine(engine);
        content = load(QStringLiteral("qrc:/qt/qml/Kestrand/Shell/ContentView.qml"), window, QSize(1100, 760));
        ASSERT_TRUE(content);
        // The panel gets a window of its own but the same engine, and with it the same AppState
        // singleton as the content.
        tray = load(QStringLiteral("qrc:/qt/qml/Kestrand/Shell/TrayPanelContent.qml"), trayWindow, QSize(300, 600));
        ASSERT_TRUE(tray);
        // The tray window was shown last. The main one is made active again because the tests send
        // their keys to it and wait for its items to take the active focus.
        window.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // GoogleTest runs this after a SetUp that failed part way as well, so daemonProcess may still
    // be null; resetting an empty pointer does nothing.
    void TearDown() override {
        // A stopped service would not hear the end of the test.
        if (daemonProcess && daemonProcess->isAlive()) daemonProcess->signal(SIGCONT);
        // The items go while the engine and the state they are bound to are still alive; those are
        // destroyed later, with the fixture's members.
        content.reset();
        tray.reset();
        JourneyApplication::current = nullptr;
    }

    void startDaemon() {
        // The new process is started before the assignment destroys the old object, and both use
        // the same paths. A test that restarts the daemon therefore ends the old one and waits for
        // it first.
        daemonProcess = std::make_unique<DaemonUnderTest>(
            paths, std::vector<std::string>{"--client-requirement", "uid:0", "--refresh-interval", "0.5"});
        ASSERT_TRUE(daemonProcess->isReady()) << daemonProcess->logText();
    }

    // The app's store writes this path and savedList reads it back.
    fs::path listFile() const { return folder.path() / "lists.json"; }

    // Returns null, with the QML errors reported, when the component does not make an item. The
    // checks are EXPECTs because an ASSERT cannot stand in a function that returns a value; SetUp
    // asserts on the result.
    std::unique_ptr<QQuickItem> load(const QString& url, QQuickWindow& into, QSize size) {
        QQmlComponent component(&engine, QUrl(url));
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(item) << component.errorString().toStdString();
        if (!item) return item;
        into.resize(size);
        // This sets only the visual parent; the returned unique_ptr still owns the item.
        item->setParentItem(into.contentItem());
        item->setSize(QSizeF(size));
        into.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&into));
        return item;
    }

    // Another section can bring another item, so ask again after openSection instead of keeping
    // the pointer.
    QQuickItem* screen() const { return content->property("currentScreen").value<QQuickItem*>(); }
    // Only shown items are found, so a null result means hidden as well as absent. Look the item
    // up again after running events, as a rebuilt row or a closed dialog leaves an old pointer
    // dangling.
    QQuickItem* find(const char* name) const { return shown(content.get(), QString::fromLatin1(name)); }
    QQuickItem* find(const QString& name) const { return shown(content.get(), name); }
    // A missing item gives a marker text instead of a crash: it matches no expected value and
    // names the item in the failure message.
    QString textOf(const char* name) const {
        auto* item = find(name);
        return item ? item->property("text").toString() : QStringLiteral("<no shown item %1>").arg(QLatin1String(name));
    }
    bool waitShown(const QString& name) { return spinUntil([&] { return find(name) != nullptr; }); }

    // Clicks the item's centre once the layout around it has settled (rows
    // move while a column lays out anew).
    void click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton) {
        ASSERT_TRUE(item);
        auto centreOf = [&] { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); };
        QPoint centre = centreOf();
        // Two equal readings 20 ms apart count as settled: centres at y 300, 310, 310 end the loop
        // in its second round. After 50 rounds, about a second, the last reading is used even if
        // the item still moves.
        for (int i = 0; i < 50; ++i) {
            spinFor(20ms);
            const QPoint now = centreOf();
            if (now == centre) break;
            centre = now;
        }
        // A press behind a closed gate would be dropped and the test would wait for a result that
        // never comes, so the click is held back until the gate opens.
        ASSERT_TRUE(spinUntil([&] { return !isBehindClosedGate(item); }));
        QTest::mouseMove(&window, centre);
        // The point is in scene coordinates of the main window, so this helper does not reach
        // items of the tray panel.
        QTest::mouseClick(&window, button, Qt::NoModifier, centre);
        spinFor(30ms);
    }
    void click(const QString& name, Qt::MouseButton button = Qt::LeftButton) {
        ASSERT_TRUE(waitShown(name)) << "no shown item " << name.toStdString();
        click(find(name), button);
    }
    // A row's action shows as the pointer comes over its row, and rows just
    // made or moved under the pointer drop presses for a moment: the pointer
    // goes there first, and the click waits until the action takes one.
    void clickRowAction(const QString& name) {
        ASSERT_TRUE(waitShown(name)) << "no shown item " << name.toStdString();
        QQuickItem* action = find(name);
        QTest::mouseMove(&window, action->mapToScene(QPointF(action->width() / 2, action->height() / 2)).toPoint());
        spinFor(30ms);
        // Clicking by name looks the action up again, since the hover and the events after it may
        // have replaced the item found above.
        click(name);
    }
    // The keys go to whichever item of the main window has the focus, so callers click or wait for
    // the field first. Keep to plain ASCII: toLatin1 turns a character outside Latin-1 into 0.
    void type(const QString& text) {
        for (const QChar c : text) QTest::keyClick(&window, c.toLatin1());
        spinFor(30ms);
    }
    void openSection(const char* section) {
        click(QStringLiteral("sidebarLink_") + QLatin1String(section));
        ASSERT_TRUE(spinUntil([&] { return content->property("selection").toString() == QLatin1String(section); }));
    }

    // A list of the user's own, made here rather than through the screens.
    QString ownList(const std::string& name, std::vector<std::string> sites) {
        // Works on a copy and hands the whole set back through setLists, so the state learns of
        // the list as one change. The returned id text is what the row and choice objectNames end
        // with.
        auto lists = state->lists();
        SiteList list = SiteList::newOwnList(lists, Uuid::random());
        list.name = name;
        list.sites = std::move(sites);
        lists.push_back(list);
        state->setLists(lists);
        return QString::fromStdString(list.id.text());
    }

    // The new-block form from the Blocks screen's empty state, with the list ticked.
    void openFormWith(const QString& listID) {
        // This works only while no block runs, as the button belongs to the empty state; for a
        // second block use newBlockButton. What is not chosen here keeps the form's own start, 2
        // hours with a soft lock.
        openSection("blocks");
        click(QStringLiteral("emptyNewBlockButton"));
        click(QStringLiteral("listChoice_") + listID);
    }

    void startAndWaitForCard() {
        // Counted before the click, so that the wait holds for a second block too: with one
        // running, it ends at two. If the start is refused, the failure prints the strip's
        // message.
        const auto before = state->blockList().size();
        click(QStringLiteral("startBlockingButton"));
        ASSERT_TRUE(spinUntil([&] { return state->blockList().size() == before + 1; })) << textOf("commandFailureMessage").toStdString();
        ASSERT_TRUE(waitShown(QStringLiteral("blockCards")));
    }

    // A fresh ListStore reads the file on every call, so the result shows what was saved and not
    // what the state holds in memory. It is empty when the file has no list of that id.
    std::optional<SiteList> savedList(const QString& id) const {
        for (const auto& list : ListStore(listFile()).load().lists) {
            if (QString::fromStdString(list.id.text()) == id) return list;
        }
        return std::nullopt;
    }

    // Members are destroyed from the bottom up, so the order is part of the design: windows and
    // engine go before the state, the state before the client and installer it points to, and the
    // folder last.
    test::TestFolder folder;
    DaemonUnderTest::Paths paths;
    std::unique_ptr<FakeFilterServer> filter;
    std::unique_ptr<DaemonUnderTest> daemonProcess;
    std::unique_ptr<DaemonClient> daemon;
    std::unique_ptr<FilterInstaller> installer;
    std::unique_ptr<AppState> state;
    QQmlEngine engine;
    QQuickWindow window;
    QQuickWindow trayWindow;
    std::unique_ptr<QQuickItem> content;
    std::unique_ptr<QQuickItem> tray;
};

TEST_F(BlocksJourneyTest, MakeAListPasteAddAnAppSearchAndSwitchOff) {
    openSection("lists");
    const auto listsBefore = state->lists().size();
    click(QStringLiteral("newListButton"));
    ASSERT_TRUE(spinUntil([&] { return state->lists().size() == listsBefore + 1; }));
    // A copy from before the rename. The new list is expected at the end, after the built-in ones;
    // later steps look it up by its id to see its current content.
    const SiteList made = state->lists().back();
    const QString id = QString::fromStdString(made.id.text());
    ASSERT_FALSE(made.isBuiltIn);
    // A new list starts with its name field taking the keys.
    ASSERT_TRUE(spinUntil([&] {
        auto* field = find("listNameField");
        return field && field->hasActiveFocus();
    }));
    type(QStringLiteral("Reading"));
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return state->list(made.id) && state->list(made.id)->name == "Reading"; }));

    click(QStringLiteral("emptyAddButton"));
    ASSERT_TRUE(waitShown(QStringLiteral("websitesEditor")));
    ASSERT_TRUE(spinUntil([&] { return find("websitesEditor")->hasActiveFocus(); }));
    // Four lines give two new sites: the full address and "a.com" both come down to a.com, b.com
    // is the second, and "foo bar" is counted as not an address.
    QGuiApplication::clipboard()->setText(QStringLiteral("https://www.a.com/x\na.com\nfoo bar\nb.com"));
    QTest::keyClick(&window, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return textOf("websitesSummary") == QStringLiteral("2 new · 1 not an address"); }))
        << textOf("websitesSummary").toStdString() << " for " << find("websitesEditor")->property("text").toString().toStdString();

    // The apps tab: the fixture entries of the data folder, searched.
    click(QStringLiteral("appsTab"));
    ASSERT_TRUE(waitShown(QStringLiteral("appChoice_org.example.Chatter.desktop")));
    EXPECT_TRUE(find("appChoice_org.example.Painter.desktop"));
    click(QStringLiteral("appSearch"));
    type(QStringLiteral("chat"));
    ASSERT_TRUE(spinUntil([&] { return find("appChoice_org.example.Painter.desktop") == nullptr; }));
    click(QStringLiteral("appChoice_org.example.Chatter.desktop"));
    ASSERT_TRUE(spinUntil([&] { return textOf("appsTabCount") == QStringLiteral("1"); })) << textOf("appsTabCount").toStdString();
    click(QStringLiteral("addButton"));
    // The button disappears with the dialog, which marks the add as done before the list is read.
    ASSERT_TRUE(spinUntil([&] { return find("addButton") == nullptr; }));

    const auto added = state->list(made.id);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->sites, (std::vector<std::string>{"a.com", "b.com"}));
    ASSERT_EQ(added->apps.size(), 1u);
    EXPECT_EQ(added->apps[0].bundleID, "org.example.Chatter.desktop");
    EXPECT_EQ(added->apps[0].name, "Chatter");

    // The search narrows the entries; the other site's row goes.
    ASSERT_TRUE(waitShown(QStringLiteral("siteRow_b.com")));
    click(QStringLiteral("listSearchInput"));
    // "a.c" occurs in a.com but neither in b.com nor in the app's name or id, so both other rows
    // have to go.
    type(QStringLiteral("a.c"));
    ASSERT_TRUE(spinUntil([&] { return find("siteRow_b.com") == nullptr; }));
    EXPECT_TRUE(find("siteRow_a.com"));
    EXPECT_FALSE(find("appRow_org.example.Chatter.desktop"));
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_TRUE(waitShown(QStringLiteral("siteRow_b.com")));
    // An own list's entry is removed.
    clickRowAction(QStringLiteral("siteRow_b.com_action"));
    ASSERT_TRUE(spinUntil([&] { return state->list(made.id)->sites == std::vector<std::string>{"a.com"}; }));

    // A built-in list's entry is switched off, not removed.
    const SiteList builtIn = state->lists().front();
    ASSERT_TRUE(builtIn.isBuiltIn);
    ASSERT_FALSE(builtIn.sites.empty());
    const std::string site = builtIn.sites.front();
    click(QStringLiteral("listRow_") + QString::fromStdString(builtIn.id.text()));
    const QString row = QStringLiteral("siteRow_") + QString::fromStdString(site);
    ASSERT_TRUE(waitShown(row));
    clickRowAction(row + QStringLiteral("_action"));
    ASSERT_TRUE(spinUntil([&] { return state->list(builtIn.id)->disabledSites.contains(site); }));
    // `builtIn` was copied before the click, so this compares the sites with those from before the
    // switch.
    EXPECT_EQ(state->list(builtIn.id)->sites, builtIn.sites);

    // The file holds all of it, and the service is sent the lists.
    const auto saved = savedList(id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name, "Reading");
    EXPECT_EQ(saved->sites, std::vector<std::string>{"a.com"});
    ASSERT_EQ(saved->apps.size(), 1u);
    EXPECT_EQ(saved->apps[0].bundleID, "org.example.Chatter.desktop");
    const auto savedBuiltIn = savedList(QString::fromStdString(builtIn.id.text()));
    ASSERT_TRUE(savedBuiltIn);
    EXPECT_TRUE(savedBuiltIn->disabledSites.contains(site));
    // Sending follows the change on its own time, hence the wait. The hosts have to be exactly
    // a.com: b.com was added and removed again, and must not linger in what the service gets.
    ASSERT_TRUE(spinUntil([&] {
        const auto& sent = state->lastSentLists();
        if (!sent) return false;
        return std::any_of(sent->begin(), sent->end(), [&](const PlannedList& l) {
            return l.id == made.id && l.hosts == std::vector<std::string>{"a.com"};
        });
    }));
}

TEST_F(BlocksJourneyTest, SoftBlockCountsDownLocksItsListAndEndsEarly) {
    const QString id = ownList("Reading", {"a.com", "b.com"});
    openFormWith(id);
    click(QStringLiteral("durationField"));
    click(QStringLiteral("durationAmount"));
    // One Backspace is enough for the "2" of the form's 2 hours; "1" and the unit then make the "1
    // minute" of the summary.
    QTest::keyClick(&window, Qt::Key_Backspace);
    type(QStringLiteral("1"));
    click(QStringLiteral("durationUnitField"));
    click(QStringLiteral("durationUnit_minutes"));
    click(QStringLiteral("durationDone"));
    ASSERT_TRUE(spinUntil([&] { return textOf("newBlockSummary") == QStringLiteral("Reading · 1 minute · Soft lock"); }))
        << textOf("newBlockSummary").toStdString();
    // The daemon runs on real time, so the steps up to "End block" have to fit into this one
    // minute.
    startAndWaitForCard();

    ASSERT_EQ(state->blockList().size(), 1u);
    const Block block = state->blockList()[0];
    EXPECT_FALSE(block.lock.isHard());
    ASSERT_TRUE(state->plan());
    ASSERT_EQ(state->plan()->blocks.size(), 1u);
    EXPECT_EQ(state->plan()->blocks[0].hosts, (std::vector<std::string>{"a.com", "b.com"}));

    // The card counts down with the screen's clock.
    QQuickItem* blocks = screen();
    // The screen's own clock is stopped first, or its next tick would overwrite the times given
    // here. At the start 60 s remain, shown as "1m left"; 30 s later it is less than a minute.
    blocks->setProperty("runsClock", false);
    QMetaObject::invokeMethod(blocks, "tick", Q_ARG(QVariant, QVariant(qt_values::dateTime(block.start))));
    ASSERT_TRUE(spinUntil([&] { return textOf("countdown") == QStringLiteral("1m left"); })) << textOf("countdown").toStdString();
    QMetaObject::invokeMethod(blocks, "tick", Q_ARG(QVariant, QVariant(qt_values::dateTime(block.start.adding(30)))));
    ASSERT_TRUE(spinUntil([&] { return textOf("countdown") == QStringLiteral("Less than a minute left"); }))
        << textOf("countdown").toStdString();
    EXPECT_EQ(textOf("blockName"), QString::fromStdString(block.name));

    // The list is locked: no adding, renaming, removing or deleting.
    openSection("lists");
    click(QStringLiteral("listRow_") + id);
    ASSERT_TRUE(waitShown(QStringLiteral("lockNote")));
    EXPECT_EQ(textOf("lockNote"), QStringLiteral("Locked by “%1”").arg(QString::fromStdString(block.name)));
    EXPECT_FALSE(find("addEntriesButton"));
    EXPECT_FALSE(find("siteRow_a.com_action"));
    click(QStringLiteral("listName"));
    // A field that must not appear cannot be waited for, so it gets 200 ms in which a rename would
    // have opened.
    spinFor(200ms);
    EXPECT_FALSE(find("listNameField"));
    click(QStringLiteral("listRow_") + id, Qt::RightButton);
    ASSERT_TRUE(waitShown(QStringLiteral("deleteListItem")));
    // The menu still offers the item, only disabled, so the check is on isEnabled and not on its
    // absence. Escape then closes the menu, which would otherwise take the next click.
    EXPECT_FALSE(find("deleteListItem")->isEnabled());
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(state->list(Uuid::parse(id.toStdString()).value())->sites, (std::vector<std::string>{"a.com", "b.com"}));
    EXPECT_EQ(state->list(Uuid::parse(id.toStdString()).value())->name, "Reading");

    // "End early…" asks, "End block" ends it: the empty state.
    openSection("blocks");
    click(QStringLiteral("endEarlyButton"));
    ASSERT_TRUE(waitShown(QStringLiteral("confirmButton")));
    EXPECT_EQ(textOf("confirmTitle"), QStringLiteral("End “%1”?").arg(QString::fromStdString(block.name)));
    EXPECT_EQ(textOf("confirmButton"), QStringLiteral("End block"));
    click(QStringLiteral("confirmButton"));
    ASSERT_TRUE(waitShown(QStringLiteral("emptyNewBlockButton"))) << textOf("commandFailureMessage").toStdString();
    EXPECT_TRUE(state->blockList().empty());
    ASSERT_TRUE(state->plan());
    EXPECT_TRUE(state->plan()->blocks.empty());
    EXPECT_FALSE(state->commandFailure().has_value());
}

TEST_F(BlocksJourneyTest, HardForeverBlockHasNoEndAndNoWayToStop) {
    const QString id = ownList("Reading", {"a.com"});
    openFormWith(id);
    click(QStringLiteral("lockMode_hard"));
    click(QStringLiteral("durationField"));
    click(QStringLiteral("durationForever"));
    click(QStringLiteral("durationDone"));
    ASSERT_TRUE(spinUntil([&] { return textOf("newBlockSummary") == QStringLiteral("Reading · Forever · Hard lock"); }))
        << textOf("newBlockSummary").toStdString();
    startAndWaitForCard();

    ASSERT_TRUE(spinUntil([&] { return textOf("countdown") == QStringLiteral("No end"); })) << textOf("countdown").toStdString();
    EXPECT_TRUE(find("cannotStopNote"));
    EXPECT_FALSE(find("endEarlyButton"));
    ASSERT_TRUE(state->plan());
    ASSERT_EQ(state->plan()->blocks.size(), 1u);
    EXPECT_TRUE(state->plan()->blocks[0].hard);
    // A block without end is carried as an empty `end`, not as a far date.
    EXPECT_FALSE(state->plan()->blocks[0].end.has_value());

    // A stop sent anyway is the service's to refuse; the strip says so.
    bool done = false;
    // The callback writes to a local by reference, so the test waits for it before going on.
    state->stopBlock(state->blockList()[0].id, [&] { done = true; });
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(state->commandFailure().value_or(""), hardBlockRefusal);
    ASSERT_TRUE(waitShown(QStringLiteral("commandFailureStrip")));
    EXPECT_EQ(textOf("commandFailureMessage"), QString::fromStdString(hardBlockRefusal));
    EXPECT_EQ(state->plan()->blocks.size(), 1u);
    EXPECT_EQ(textOf("countdown"), QStringLiteral("No end"));
}

TEST_F(BlocksJourneyTest, RefusedStartShowsTheStripAndKeepsTheForm) {
    const QString id = ownList("Reading", {"a.com"});
    openFormWith(id);
    click(QStringLiteral("lockMode_hard"));
    const QString summary = textOf("newBlockSummary");
    // Pins the form's content before the restart; the same text is compared after the refusal and
    // again after the strip is dismissed.
    ASSERT_EQ(summary, QStringLiteral("Reading · 2 hours · Hard lock"));

    // The service comes back without its saved plan while the form is open.
    daemonProcess->signal(SIGKILL);
    // The old process has to be gone before its state file is overwritten and before a new daemon
    // takes the same socket. SIGKILL leaves it no chance to save once more.
    ASSERT_TRUE(daemonProcess->waitForEnd().has_value());
    std::ofstream(paths.stateDir / "state.json", std::ios::trunc) << "damaged";
    startDaemon();

    click(QStringLiteral("startBlockingButton"));
    ASSERT_TRUE(spinUntil([&] { return state->commandFailure().has_value(); }));
    EXPECT_EQ(*state->commandFailure(), lostPlanRefusal);
    ASSERT_TRUE(waitShown(QStringLiteral("commandFailureStrip")));
    EXPECT_EQ(textOf("commandFailureMessage"), QString::fromStdString(lostPlanRefusal));
    // The form stays with what was chosen, ready to send again.
    EXPECT_TRUE(screen()->property("screenModel").value<QObject*>()->property("isMakingBlock").toBool());
    EXPECT_EQ(textOf("newBlockSummary"), summary);
    // The button may be disabled while the command is under way, so the test waits until it can be
    // pressed again.
    ASSERT_TRUE(spinUntil([&] { return find("startBlockingButton") && find("startBlockingButton")->isEnabled(); }));
    EXPECT_TRUE(state->blockList().empty());
    click(QStringLiteral("commandFailurePrimaryButton"));
    EXPECT_FALSE(state->commandFailure().has_value());
    EXPECT_EQ(textOf("newBlockSummary"), summary);
}

TEST_F(BlocksJourneyTest, SilentServiceShowsPlanUnavailable) {
    openSection("blocks");
    ASSERT_TRUE(waitShown(QStringLiteral("emptyNewBlockButton")));
    EXPECT_FALSE(find("planUnavailableTitle"));
    daemonProcess->signal(SIGSTOP);
    // A stopped process keeps its sockets open, so no connection breaks; only the missing replies
    // can tell the app that the service is silent.
    ASSERT_TRUE(spinUntil([&] { return find("planUnavailableTitle") != nullptr; })) << daemonProcess->logText();
    EXPECT_EQ(textOf("planUnavailableTitle"), QStringLiteral("Kestrand cannot show your blocks"));
    EXPECT_FALSE(find("emptyNewBlockButton"));
    EXPECT_FALSE(state->hasPlan());

    // Once it answers again, the screen has its plan back.
    daemonProcess->signal(SIGCONT);
    ASSERT_TRUE(waitShown(QStringLiteral("emptyNewBlockButton")));
    EXPECT_FALSE(find("planUnavailableTitle"));
}

TEST_F(BlocksJourneyTest, TrayPanelListsTheWindowsBlocks) {
    const QString reading = ownList("Reading", {"a.com"});
    const QString games = ownList("Games", {"g.com"});
    openFormWith(reading);
    startAndWaitForCard();
    click(QStringLiteral("newBlockButton"));
    click(QStringLiteral("listChoice_") + games);
    click(QStringLiteral("lockMode_hard"));
    startAndWaitForCard();
    ASSERT_EQ(state->blockList().size(), 2u);

    QObject* panelModel = tray->property("panel").value<QQuickItem*>()->property("model").value<QObject*>();
    ASSERT_TRUE(panelModel);
    // Reads the model anew on each call, since toList gives a snapshot that later changes do not
    // reach.
    auto trayItems = [&] { return panelModel->property("items").toList(); };
    ASSERT_TRUE(spinUntil([&] { return trayItems().size() == 2; }));
    ASSERT_TRUE(spinUntil([&] { return shownTexts(content.get(), QStringLiteral("blockName")).size() == 2; }));

    QStringList windowNames = shownTexts(content.get(), QStringLiteral("blockName"));
    QStringList trayTitles;
    QStringList trayIDs;
    for (const QVariant& item : trayItems()) {
        trayTitles.append(item.toMap()[QStringLiteral("title")].toString());
        trayIDs.append(item.toMap()[QStringLiteral("id")].toString());
    }
    QStringList stateIDs;
    for (const Block& block : state->blockList()) stateIDs.append(QString::fromStdString(block.id.text()));
    // The window, the tray and the state may each keep their own order; sorting makes the
    // comparison one of content only.
    windowNames.sort();
    trayTitles.sort();
    trayIDs.sort();
    stateIDs.sort();
    EXPECT_EQ(trayTitles, windowNames);
    EXPECT_EQ(trayIDs, stateIDs);
    EXPECT_EQ(shownTexts(tray.get(), QStringLiteral("panelRemaining")).size(), 2);

    // Ending the soft one takes it off both.
    click(QStringLiteral("endEarlyButton"));
    click(QStringLiteral("confirmButton"));
    // The tray and the window are waited for separately, so neither is read before it has followed
    // the change. Only the soft block offers "End early…", so the one left in both is the hard
    // one.
    ASSERT_TRUE(spinUntil([&] { return trayItems().size() == 1; }));
    ASSERT_TRUE(spinUntil([&] { return shownTexts(content.get(), QStringLiteral("blockName")).size() == 1; }));
    EXPECT_EQ(trayItems()[0].toMap()[QStringLiteral("title")].toString(),
              shownTexts(content.get(), QStringLiteral("blockName"))[0]);
}

}  // namespace
}  // namespace kestrand::ui
