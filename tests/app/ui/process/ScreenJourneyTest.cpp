// The Schedules and Settings screens' view models on the adapters over the
// real AppState, talking to the real kestrand-daemon over real sockets: a
// hard schedule is asked about, saved and then locked; a release starts
// with its question and ends with "Keep hard locks".

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "DaemonProcessSupport.h"
#include "FakeFilterServer.h"
#include "FakeServices.h"
#include "app/core/AppState.h"
#include "app/core/linux/IpcDaemonTransport.h"
#include "app/ui/schedules/AppStateScheduleCommands.h"
#include "app/ui/schedules/logic/SchedulesScreenModel.h"
#include "app/ui/settings/AppStateSettingsServices.h"
#include "app/ui/settings/logic/SettingsScreenModel.h"

namespace kestrand::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DaemonUnderTest;
using test::FakeFilterServer;

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Runs the loop a little, for what should not happen.
void spinFor(std::chrono::milliseconds span) {
    spinUntil([] { return false; }, span);
}

class ScreenJourneyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::geteuid(), 0u) << "The daemon checks its peers and sets the immutable flag, so these tests run it "
                                      "as root; run the process label as root (CI does).";
        paths = DaemonUnderTest::pathsIn(folder.path());
        fs::create_directories(paths.prefix);
        filter = std::make_unique<FakeFilterServer>(paths.filterSocket);
        daemonProcess = std::make_unique<DaemonUnderTest>(
            paths, std::vector<std::string>{"--client-requirement", "uid:0", "--refresh-interval", "0.5"});
        ASSERT_TRUE(daemonProcess->isReady()) << daemonProcess->logText();
        daemon = std::make_unique<DaemonClient>(std::make_unique<IpcDaemonTransport>(paths.socket),
                                                std::make_unique<kestrand::test::FakeServiceRegistration>(),
                                                ContinuousClock::system());
        daemon->checkInterval = 1s;
        installer = std::make_unique<FilterInstaller>(std::make_unique<kestrand::test::FakeFilterUnit>());
        AppState::Dependencies dependencies;
        dependencies.daemon = daemon.get();
        dependencies.filter = installer.get();
        SiteList work;
        work.id = Uuid::random();
        work.name = "Work";
        work.sites = {"work.example"};
        dependencies.builtInLists = std::vector<SiteList>{work};
        state = std::make_unique<AppState>(std::move(dependencies));
        state->startSyncingWithDaemon();
        daemon->start();
        ASSERT_TRUE(spinUntil([&] { return state->plan().has_value(); })) << daemonProcess->logText();
        commands = std::make_unique<AppStateScheduleCommands>(*state);
        services = std::make_unique<AppStateSettingsServices>(*state, AppStateSettingsServices::Others{});
    }

    QString listID() const { return QString::fromStdString(state->lists()[0].id.text()); }

    test::TestFolder folder;
    DaemonUnderTest::Paths paths;
    std::unique_ptr<FakeFilterServer> filter;
    std::unique_ptr<DaemonUnderTest> daemonProcess;
    std::unique_ptr<DaemonClient> daemon;
    std::unique_ptr<FilterInstaller> installer;
    std::unique_ptr<AppState> state;
    std::unique_ptr<AppStateScheduleCommands> commands;
    std::unique_ptr<AppStateSettingsServices> services;
};

// Every day, from an hour before now to an hour after: the range runs now
// whatever the time of day.
void makeRunningHardDraft(ScheduleEditorModel& editor, const QString& list) {
    editor.setListChosen(list, true);
    for (int day = 1; day <= 7; ++day) {
        if (!editor.days()[day - 1].toMap()["chosen"].toBool()) editor.toggleDay(day);
    }
    const TimeOfDay now(Date::now(), Calendar::current());
    const QString range = editor.ranges()[0].toMap()["id"].toString();
    editor.setRangeStart(range, now.minutes() - 60);
    editor.setRangeEnd(range, now.minutes() + 60);
    editor.setHard(true);
}

TEST_F(ScreenJourneyTest, HardScheduleAsksSavesAndLocks) {
    SchedulesScreenModel screen(*commands);
    screen.newSchedule();
    ScheduleEditorModel* editor = screen.editor();
    makeRunningHardDraft(*editor, listID());
    editor->setName("Focus");
    ASSERT_TRUE(editor->canSave());

    editor->save();
    ASSERT_TRUE(state->confirmation().has_value());
    EXPECT_EQ(state->confirmation()->title, "Save with a hard lock?");
    // "Go back": the dialog clears the question; nothing reaches the service.
    state->cancelConfirmation();
    spinFor(300ms);
    EXPECT_TRUE(state->scheduleList().empty());
    EXPECT_EQ(screen.content(), "editor");

    editor->save();
    state->confirm();
    ASSERT_TRUE(spinUntil([&] { return screen.editor() == nullptr; })) << state->commandFailure().value_or("");
    ASSERT_EQ(state->scheduleList().size(), 1u);
    EXPECT_EQ(state->scheduleList()[0].name, "Focus");
    EXPECT_TRUE(state->scheduleList()[0].lock.isHard());

    // Inside its range the card is locked and its switch asks nothing.
    screen.reload();
    const QVariantMap card = screen.cards()[0].toMap();
    EXPECT_TRUE(card["locked"].toBool());
    EXPECT_TRUE(card["lockedUntil"].toString().startsWith("Locked until ")) << card["lockedUntil"].toString().toStdString();
    screen.requestTurn(card["id"].toString(), false);
    EXPECT_FALSE(state->confirmation().has_value());
    screen.edit(card["id"].toString());
    ASSERT_NE(screen.editor(), nullptr);
    EXPECT_FALSE(screen.editor()->canSave());
    EXPECT_FALSE(screen.editor()->showsDelete());
}

TEST_F(ScreenJourneyTest, ReleaseStartsAfterItsQuestionAndEndsOnKeep) {
    // A hard schedule over whole days keeps its lock past 7 days.
    SchedulesScreenModel schedules(*commands);
    schedules.newSchedule();
    ScheduleEditorModel* editor = schedules.editor();
    makeRunningHardDraft(*editor, listID());
    const QString range = editor->ranges()[0].toMap()["id"].toString();
    editor->setRangeStart(range, 0);
    editor->setRangeEnd(range, 0);
    editor->save();
    state->confirm();
    ASSERT_TRUE(spinUntil([&] { return schedules.editor() == nullptr; })) << state->commandFailure().value_or("");

    SettingsScreenModel settings(*services);
    ASSERT_TRUE(settings.showsHardLocks());
    EXPECT_TRUE(settings.release()["statusLine"].toString().isEmpty());
    settings.act("start");
    ASSERT_TRUE(state->confirmation().has_value());
    EXPECT_EQ(state->confirmation()->title, "Start the 7 days?");
    state->confirm();
    ASSERT_TRUE(spinUntil([&] { return state->release().has_value(); })) << state->releaseFailure().value_or("");
    EXPECT_EQ(settings.release()["statusLine"].toString(), "Day 1 of 7 is confirmed");

    settings.act("cancel");
    ASSERT_TRUE(spinUntil([&] { return !state->release().has_value(); })) << state->releaseFailure().value_or("");
    EXPECT_FALSE(state->confirmation().has_value()) << "keeping the locks asks nothing";
}

}  // namespace
}  // namespace kestrand::ui
