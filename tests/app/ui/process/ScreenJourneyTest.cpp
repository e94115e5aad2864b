// The Schedules and Settings screens' view models on the adapters over the
// real AppState, talking to the real kestrand-daemon over real sockets: a
// hard schedule is asked about, saved and then locked; a release starts
// with its question and ends with "Keep hard locks"; under a moved clock a
// release runs its seven days and ends the hard locks.

#include <QCoreApplication>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "DaemonProcessSupport.h"
#include "EventLoopSupport.h"
#include "FakeFilterServer.h"
#include "FakeServices.h"
#include "app/core/AppState.h"
#include "app/core/linux/IpcDaemonTransport.h"
#include "app/ui/schedules/AppStateScheduleCommands.h"
#include "app/ui/schedules/logic/SchedulesScreenModel.h"
#include "app/ui/settings/AppStateSettingsServices.h"
#include "app/ui/settings/logic/SettingsScreenModel.h"
#include "platform/Calendar.h"

namespace kestrand::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DaemonUnderTest;
using test::FakeFilterServer;

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    return test::processEventsUntil(done, limit);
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
        // The daemon inherits the environment it starts with; nothing else
        // of the test does.
        const auto environment = daemonEnvironment();
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        daemonProcess = std::make_unique<DaemonUnderTest>(
            paths, std::vector<std::string>{"--client-requirement", "uid:0", "--refresh-interval", "0.5"});
        for (const auto& [name, value] : environment) ::unsetenv(name.c_str());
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
        dependencies.now = appNow();
        state = std::make_unique<AppState>(std::move(dependencies));
        state->startSyncingWithDaemon();
        daemon->start();
        ASSERT_TRUE(spinUntil([&] { return state->plan().has_value(); })) << daemonProcess->logText();
        commands = std::make_unique<AppStateScheduleCommands>(*state);
        services = std::make_unique<AppStateSettingsServices>(*state, AppStateSettingsServices::Others{});
    }

    // What the daemon runs with besides the test's own environment.
    virtual std::vector<std::pair<std::string, std::string>> daemonEnvironment() const { return {}; }
    // The app's wall clock; none: the system's.
    virtual std::function<Date()> appNow() { return {}; }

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

// A hard schedule over whole days every day keeps its lock past 7 days.
void saveAllDayHardSchedule(SchedulesScreenModel& schedules, AppState& state, const QString& list) {
    schedules.newSchedule();
    ScheduleEditorModel* editor = schedules.editor();
    makeRunningHardDraft(*editor, list);
    const QString range = editor->ranges()[0].toMap()["id"].toString();
    editor->setRangeStart(range, 0);
    editor->setRangeEnd(range, 0);
    editor->save();
    state.confirm();
    ASSERT_TRUE(spinUntil([&] { return schedules.editor() == nullptr; })) << state.commandFailure().value_or("");
}

TEST_F(ScreenJourneyTest, ReleaseStartsAfterItsQuestionAndEndsOnKeep) {
    SchedulesScreenModel schedules(*commands);
    ASSERT_NO_FATAL_FAILURE(saveAllDayHardSchedule(schedules, *state, listID()));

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

std::string statusLine(const SettingsScreenModel& settings) {
    return settings.release()["statusLine"].toString().toStdString();
}

// The service and the app under one moved wall clock. The service runs
// under libfaketime, which reads the offset from a file at every clock
// read, so rewriting the file moves the service's clock; the app's state
// and the Settings screen read the same offset. The steady clock is left
// alone (the service's timers and the app's time-outs run as they do), and
// so are file times.
class MovedClockJourneyTest : public ScreenJourneyTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(KESTRAND_FAKETIME_LIBRARY))
            << "The release journey moves the service's clock with " << KESTRAND_FAKETIME_LIBRARY
            << ", which is missing: install the package libfaketime (scripts/setup does).";
        calendar = Calendar::current();
        reference = Date::now();
        // Noon of tomorrow on: a day's confirmation never meets midnight,
        // and the offset stays positive.
        ASSERT_NO_FATAL_FAILURE(moveToDay(1));
        ScreenJourneyTest::SetUp();
    }

    std::vector<std::pair<std::string, std::string>> daemonEnvironment() const override {
        return {{"LD_PRELOAD", KESTRAND_FAKETIME_LIBRARY},
                {"FAKETIME_TIMESTAMP_FILE", offsetFile().string()},
                {"FAKETIME_NO_CACHE", "1"},
                {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
                {"NO_FAKE_STAT", "1"}};
    }

    std::function<Date()> appNow() override {
        return [this] { return Date::now().adding(offset); };
    }

    fs::path offsetFile() const { return folder.path() / "faketime.rc"; }

    // Noon of the release's day `day` (day 1: tomorrow), plus the real
    // time that has passed since the test began.
    void moveToDay(int day) {
        const auto noon = calendar.setting(12, 0, *calendar.addingDays(day, reference));
        ASSERT_TRUE(noon.has_value());
        ASSERT_NO_FATAL_FAILURE(setOffset(noon->since(reference)));
    }

    // Whole seconds, as the file holds them.
    void setOffset(double seconds) {
        offset = static_cast<double>(static_cast<long long>(seconds));
        std::ofstream file(offsetFile(), std::ios::trunc);
        file << "+" << static_cast<long long>(offset) << "\n";
        file.close();
        ASSERT_TRUE(file) << "cannot write " << offsetFile();
    }

    Calendar calendar = Calendar::utc();
    Date reference;
    double offset = 0;
};

TEST_F(MovedClockJourneyTest, ReleaseRunsItsSevenDaysAndEndsTheHardLocks) {
    SchedulesScreenModel schedules(*commands);
    ASSERT_NO_FATAL_FAILURE(saveAllDayHardSchedule(schedules, *state, listID()));
    ASSERT_EQ(state->scheduleList().size(), 1u);

    SettingsScreenModel settings(*services, appNow());
    settings.act("start");
    ASSERT_TRUE(state->confirmation().has_value());
    state->confirm();
    ASSERT_TRUE(spinUntil([&] { return state->release().has_value(); })) << state->releaseFailure().value_or("");
    // The service dates the start by its own, moved clock: tomorrow.
    EXPECT_EQ(calendar.daysBetween(Date::now(), state->release()->startedAt), 1);
    EXPECT_EQ(statusLine(settings), "Day 1 of 7 is confirmed");

    for (int day = 2; day <= 7; ++day) {
        SCOPED_TRACE(day);
        ASSERT_NO_FATAL_FAILURE(moveToDay(day));
        settings.tick();
        EXPECT_EQ(statusLine(settings), fmt::format("Day {} of 7", day));
        settings.act("confirm");
        ASSERT_TRUE(spinUntil([&] { return state->release() && state->release()->confirmedDays == day; }))
            << state->releaseFailure().value_or("no failure") << "\n" << daemonProcess->logText();
        settings.tick();
        // The seventh confirmation starts the wait for the week's end.
        EXPECT_EQ(statusLine(settings), day < 7 ? fmt::format("Day {} of 7 is confirmed", day) : "You confirmed all 7 days");
    }

    // Early on the next day the week since the start (noon) is not over:
    // the card waits, and the service refuses to end the locks.
    ASSERT_NO_FATAL_FAILURE(moveToDay(7));
    ASSERT_NO_FATAL_FAILURE(setOffset(offset + 18 * 3600.0));
    settings.tick();
    EXPECT_EQ(statusLine(settings), "You confirmed all 7 days");
    EXPECT_EQ(settings.release()["buttons"].toList().size(), 1) << "only \"Keep hard locks\" while the week runs";
    bool refused = false;
    state->changeRelease(HardLockRelease::Action::finish, [&] { refused = true; });
    ASSERT_TRUE(spinUntil([&] { return refused; }));
    EXPECT_EQ(state->releaseFailure().value_or(""), "The 7 days are not over.");
    ASSERT_TRUE(state->release().has_value());
    EXPECT_TRUE(state->scheduleList()[0].isOn);

    ASSERT_NO_FATAL_FAILURE(moveToDay(8));
    settings.tick();
    const QVariantMap ready = settings.release();
    EXPECT_EQ(ready["statusLine"].toString().toStdString(), "You confirmed all 7 days");
    const QVariantList buttons = ready["buttons"].toList();
    ASSERT_FALSE(buttons.isEmpty());
    EXPECT_EQ(buttons[0].toMap()["title"].toString().toStdString(), "Cancel all hard locks");
    settings.act(buttons[0].toMap()["action"].toString());
    ASSERT_TRUE(state->confirmation().has_value());
    EXPECT_EQ(state->confirmation()->title, "Cancel all hard locks?");
    state->confirm();
    ASSERT_TRUE(spinUntil([&] { return !state->release().has_value(); })) << state->releaseFailure().value_or("");
    ASSERT_TRUE(spinUntil([&] { return !state->scheduleList()[0].isOn; })) << daemonProcess->logText();
    EXPECT_FALSE(state->releaseFailure().has_value()) << *state->releaseFailure();
    EXPECT_FALSE(state->hasLongHardLock(appNow()()));
    settings.tick();
    EXPECT_FALSE(settings.showsHardLocks());
}

}  // namespace
}  // namespace kestrand::ui
