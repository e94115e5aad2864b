/*
 * Checks which processes AppBlocker kills for a given plan, with fakes in place of the process
 * table, the killer, the desktop entries and the console user. A test fills the fakes, hands a
 * plan to enforce() or calls sweep(), and then reads what the fakes recorded: killed pids, process
 * listings, entry lookups and log records. Both helpers run the blocker on the fixture's strand.
 * The clock is the fixture's own field, so schedule windows do not depend on when the tests run;
 * only the last two tests wait for the real timer.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "daemon/AppBlocker.h"
#include "platform/Calendar.h"
#include "tests/daemon/DaemonTestSupport.h"
#include "tests/daemon/FakeConsoleUser.h"
#include "tests/daemon/FakeDesktopEntries.h"
#include "tests/daemon/FakeProcessKiller.h"
#include "tests/daemon/FakeProcessTable.h"

using namespace kestrand;
using namespace kestrand::test;

namespace {

constexpr std::uint32_t alice = 1000;
// The uid in this path has to agree with alice. Tests append a unit name such as
// app-gnome-firefox-1.scope, which carries the app's id between the launcher's name and the
// number.
const std::string appSlice = "/user.slice/user-1000.slice/user@1000.service/app.slice/";

class AppBlockerTest : public testing::Test {
protected:
    // With UTC as the zone, at(11) lies inside the 10:00 to 12:00 schedule on a machine in any
    // zone.
    void SetUp() override { Calendar::setZoneSource([] { return std::string("UTC"); }); }
    // The zone source is static and would otherwise outlive this test.
    void TearDown() override { Calendar::setZoneSource({}); }

    // Only the first call builds the blocker, and later intervals are ignored. A test that wants a
    // short interval must therefore call this before enforce() or sweep(), which would build it
    // with the default.
    AppBlocker& blocker(std::chrono::milliseconds interval = AppBlocker::sweepInterval) {
        if (!blocker_) {
            // The clock reads the fixture's field at each call, so a test moves time by assigning
            // to now.
            blocker_ = std::make_unique<AppBlocker>(queue, processes, killer, entries, console, [this] { return now; },
                                                    interval);
        }
        return *blocker_;
    }
    // The tests read the fakes as soon as this returns, so they rely on runOn having finished the
    // call by then.
    void enforce(const BlockPlan& plan) {
        runOn(io, queue, [&] { blocker().enforcePlan(plan); });
    }
    void sweep() {
        runOn(io, queue, [&] { blocker().sweep(); });
    }

    static Date at(int hour) { return *Calendar::utc().date(2026, 3, 4, hour, 0); }

    // Each call draws a new random id, so two calls with the same apps give different plans. A
    // test of an unchanged plan has to pass the same object twice.
    static BlockPlan blocking(std::vector<std::string> apps, std::optional<Date> end = std::nullopt) {
        PlannedBlock block;
        block.id = Uuid::random();
        block.end = end;
        block.apps = std::move(apps);
        BlockPlan plan;
        plan.blocks.push_back(block);
        return plan;
    }
    // Every day from 10:00 to 12:00.
    static BlockPlan scheduled(std::vector<std::string> apps, bool isOn) {
        PlannedSchedule schedule;
        // The fixed id makes the switched-off and switched-on plans describe the same schedule.
        schedule.id = *Uuid::parse("00000000-0000-0000-0000-000000000001");
        schedule.isOn = isOn;
        schedule.times.days = {1, 2, 3, 4, 5, 6, 7};
        // Minutes since midnight, 600 to 720: at(11) is 660 and inside, at(14) is 840 and outside.
        schedule.times.ranges = {{10 * 60, 12 * 60}};
        schedule.apps = std::move(apps);
        BlockPlan plan;
        plan.schedules.push_back(schedule);
        return plan;
    }

    asio::io_context io;
    PlanQueue queue = asio::make_strand(asio::any_io_executor(io.get_executor()));
    FakeProcessTable processes;
    FakeProcessKiller killer{&processes};
    FakeDesktopEntries entries;
    FakeConsoleUser console{ConsoleAccount{alice, "alice"}};
    Date now = at(11);
    LogRecords logs;
    // Declared last and so destroyed first, while the queue, the fakes and the clock it was built
    // with still exist.
    std::unique_ptr<AppBlocker> blocker_;
};

// No desktop entry is set, so the match comes from the unit alone: 101 and 103 share the firefox
// unit, 102 sits in another. There is no sweep() call either; enforcing the plan is enough.
TEST_F(AppBlockerTest, KillsAnAppByItsUnitAtOnce) {
    processes.add(userProcess(101, alice, "/usr/lib/firefox/firefox", appSlice + "app-gnome-firefox-4242.scope"));
    processes.add(userProcess(102, alice, "/usr/bin/gedit", appSlice + "app-gnome-org.gnome.gedit-77.scope"));
    processes.add(userProcess(103, alice, "/usr/lib/firefox/firefox", appSlice + "app-gnome-firefox-4242.scope"));

    enforce(blocking({"firefox.desktop"}));

    EXPECT_EQ(killer.killed, (std::vector<std::int32_t>{101, 103}));
    EXPECT_EQ(logs.count(LogLevel::notice, "The daemon kills /usr/lib/firefox/firefox, process 101."), 1);
    EXPECT_EQ(logs.count(LogLevel::notice, "The daemon kills /usr/lib/firefox/firefox, process 103."), 1);
    EXPECT_TRUE(processes.has(102));
}

TEST_F(AppBlockerTest, ComparesIdsWithOrWithoutTheSuffixButExactly) {
    struct Case {
        std::string planned;
        std::string unit;
        bool killed;
    };
    // systemd writes a hyphen inside an id as \x2d, so firefox\x2desr-9 has to be read as
    // firefox-esr with the number 9. The last three cases show that letter case, a shorter id and
    // a longer id do not match.
    const Case cases[] = {
        {"firefox.desktop", "app-gnome-firefox-1.scope", true},
        {"firefox", "app-gnome-firefox-1.scope", true},
        {"org.mozilla.firefox.desktop", "app-flatpak-org.mozilla.firefox-12345.scope", true},
        {"firefox-esr.desktop", R"(app-gnome-firefox\x2desr-9.scope)", true},
        {"Firefox.desktop", "app-gnome-firefox-1.scope", false},
        {"fire.desktop", "app-gnome-firefox-1.scope", false},
        {"firefox.desktop", "app-gnome-firefoxy-1.scope", false},
    };
    for (const auto& c : cases) {
        // Every case uses the same pid with its own unit, and the kill record is emptied so that
        // the check sees this case only.
        processes.add(userProcess(200, alice, "/opt/some/program", appSlice + c.unit));
        killer.killed.clear();
        enforce(blocking({c.planned}));
        EXPECT_EQ(!killer.killed.empty(), c.killed) << c.planned << " / " << c.unit;
    }
}

TEST_F(AppBlockerTest, KillsByTheProgramOfTheDesktopEntry) {
    entries.set("org.example.Editor.desktop", {"/opt/editor/editor"});
    // A session scope names no app, so only the path from the entry can match 301. The others miss
    // by one trait each: 302 has another uid, 303 belongs to root, and the path of 304 merely
    // starts the same.
    processes.add(userProcess(301, alice, "/opt/editor/editor", "/user.slice/user-1000.slice/session-2.scope"));
    processes.add(userProcess(302, 1001, "/opt/editor/editor"));
    processes.add(userProcess(303, 0, "/opt/editor/editor"));
    processes.add(userProcess(304, alice, "/opt/editor/editor-helper"));

    enforce(blocking({"org.example.Editor.desktop"}));

    EXPECT_EQ(killer.killed, (std::vector<std::int32_t>{301}));
    EXPECT_EQ(entries.lastUid, alice);
}

TEST_F(AppBlockerTest, NeverKillsInterpretersOrTheSession) {
    // An entry that starts its app through an interpreter names the
    // interpreter; neither it nor a shell inside the app's unit is killed.
    entries.set("org.example.Script.desktop", {"/usr/bin/python3.11", "/usr/bin/env"});
    // 401 matches through the entry, 402 and 403 through the firefox unit, and all three are
    // spared. 404 shows that an ordinary program in that same unit is still killed.
    processes.add(userProcess(401, alice, "/usr/bin/python3.11"));
    processes.add(userProcess(402, alice, "/usr/bin/bash", appSlice + "app-gnome-firefox-1.scope"));
    processes.add(userProcess(403, alice, "/usr/bin/gnome-shell", appSlice + "app-gnome-firefox-1.scope"));
    processes.add(userProcess(404, alice, "/usr/lib/firefox/firefox", appSlice + "app-gnome-firefox-1.scope"));

    enforce(blocking({"org.example.Script.desktop", "firefox.desktop"}));

    EXPECT_EQ(killer.killed, (std::vector<std::int32_t>{404}));
}

TEST_F(AppBlockerTest, NeverKillsTheAppItself) {
    entries.set("studio.velno.Kestrand.desktop", {"/opt/kestrand/bin/kestrand"});
    processes.add(userProcess(501, alice, "/opt/kestrand/bin/kestrand", appSlice + "app-studio.velno.Kestrand-1.scope"));

    enforce(blocking({"studio.velno.Kestrand", "studio.velno.Kestrand.desktop"}));

    EXPECT_TRUE(killer.killed.empty());
    // No listing at all means that the app's own id is dropped before processes are looked at, in
    // both spellings.
    EXPECT_EQ(processes.listings, 0);
}

TEST_F(AppBlockerTest, KillsNothingWithoutAUserAtTheConsole) {
    processes.add(userProcess(601, alice, "/usr/lib/firefox/firefox", appSlice + "app-gnome-firefox-1.scope"));
    processes.add(userProcess(602, 0, "/usr/lib/firefox/firefox", appSlice + "app-gnome-firefox-1.scope"));
    // Root at the console counts the same as nobody there.
    for (const auto& account : {std::optional<ConsoleAccount>{}, std::optional<ConsoleAccount>{ConsoleAccount{0, "root"}}}) {
        console.account = account;
        enforce(blocking({"firefox.desktop"}));
        EXPECT_TRUE(killer.killed.empty());
        EXPECT_EQ(processes.listings, 0);
    }
    // The plan from the loop is still in force, so a sweep alone is enough once alice is there.
    // The process of root stays alive.
    console.account = ConsoleAccount{alice, "alice"};
    sweep();
    EXPECT_EQ(killer.killed, (std::vector<std::int32_t>{601}));
}

TEST_F(AppBlockerTest, ReportsRefusedKillsAndIgnoresEndedProcesses) {
    processes.add(userProcess(701, alice, "/usr/lib/firefox/firefox", appSlice + "app-gnome-firefox-1.scope"));
    processes.add(userProcess(702, alice, "/usr/lib/firefox/firefox", appSlice + "app-gnome-firefox-1.scope"));
    processes.add(userProcess(703, alice, "/usr/lib/firefox/firefox", appSlice + "app-gnome-firefox-1.scope"));
    killer.answer(701, {KillResult::Outcome::failed, EPERM});
    // Gone stands for a process that ended between the listing and the kill.
    killer.answer(702, {KillResult::Outcome::gone, 0});

    enforce(blocking({"firefox.desktop"}));

    // The fake records attempts, so the refused and the ended process appear here too.
    EXPECT_EQ(killer.killed, (std::vector<std::int32_t>{701, 702, 703}));
    EXPECT_EQ(logs.count(LogLevel::error, "The daemon cannot kill process 701: errno " + std::to_string(EPERM)), 1);
    EXPECT_EQ(logs.count(LogLevel::notice, "The daemon kills /usr/lib/firefox/firefox, process 703."), 1);
    // One error for 701 and one notice for 703; the ended 702 leaves no record.
    EXPECT_EQ(logs.size(), 2u);
}

TEST_F(AppBlockerTest, TheTimerFollowsWhetherThePlanNamesApps) {
    enforce(blocking({"firefox.desktop"}));
    EXPECT_TRUE(blocker().isSweeping());

    // The only app-naming schedule is switched off: the timer stops.
    enforce(scheduled({"firefox.desktop"}, false));
    EXPECT_FALSE(blocker().isSweeping());

    // Switched on again: the timer runs and a sweep runs at once.
    processes.add(userProcess(801, alice, "/usr/lib/firefox/firefox", appSlice + "app-gnome-firefox-1.scope"));
    enforce(scheduled({"firefox.desktop"}, true));
    EXPECT_TRUE(blocker().isSweeping());
    // No time has passed on the timer, so this kill comes from enforcing the plan.
    EXPECT_EQ(killer.killed, (std::vector<std::int32_t>{801}));

    enforce(BlockPlan{});
    EXPECT_FALSE(blocker().isSweeping());
}

TEST_F(AppBlockerTest, ASwitchedOnScheduleOutsideItsWindowListsNothing) {
    now = at(14);
    processes.add(userProcess(901, alice, "/usr/lib/firefox/firefox", appSlice + "app-gnome-firefox-1.scope"));
    enforce(scheduled({"firefox.desktop"}, true));
    sweep();
    // The timer must run on outside the window, because the window can open without a new plan
    // arriving. Only the costly listing is left out.
    EXPECT_TRUE(blocker().isSweeping());
    EXPECT_EQ(processes.listings, 0);
    EXPECT_TRUE(killer.killed.empty());
}

TEST_F(AppBlockerTest, EveryPlanSweepsAtOnceAlsoWhenUnchanged) {
    const BlockPlan plan = blocking({"firefox.desktop"});
    enforce(plan);
    processes.add(userProcess(1001, alice, "/usr/lib/firefox/firefox", appSlice + "app-gnome-firefox-1.scope"));
    enforce(plan);
    EXPECT_EQ(killer.killed, (std::vector<std::int32_t>{1001}));
}

TEST_F(AppBlockerTest, ReadsDesktopEntriesOncePerPlanAndUser) {
    entries.set("org.example.Editor.desktop", {"/opt/editor/editor"});
    processes.add(userProcess(1101, alice, "/usr/bin/other"));
    processes.add(userProcess(1102, alice, "/usr/bin/another"));
    BlockPlan plan = blocking({"org.example.Editor.desktop"});

    enforce(plan);
    sweep();
    enforce(plan);
    // Three sweeps over two processes share one lookup, so it is repeated neither per process nor
    // for an equal plan.
    EXPECT_EQ(entries.lookups, 1);

    // Any change of the plan, even of its hosts only, reads them again.
    plan.blocks[0].hosts = {"example.com"};
    enforce(plan);
    EXPECT_EQ(entries.lookups, 2);

    // So does another user at the console.
    console.account = ConsoleAccount{1001, "bob"};
    processes.add(userProcess(1103, 1001, "/usr/bin/other"));
    // No new plan is enforced here: the change of uid alone makes the stored result stale.
    sweep();
    EXPECT_EQ(entries.lookups, 3);
    EXPECT_EQ(entries.lastUid, 1001u);
}

TEST_F(AppBlockerTest, ANewlyStartedAppIsKilledByTheTimer) {
    blocker(std::chrono::milliseconds(20));
    enforce(blocking({"firefox.desktop"}));
    // Nothing has been killed yet, so the kill below can only come from a tick.
    ASSERT_TRUE(killer.killed.empty());

    processes.add(userProcess(1201, alice, "/usr/lib/firefox/firefox", appSlice + "app-gnome-firefox-1.scope"));
    EXPECT_TRUE(runUntil(io, [&] { return !killer.killed.empty(); }));
    EXPECT_EQ(killer.killed, (std::vector<std::int32_t>{1201}));

    // Once the plan names no apps, no tick lists processes any more.
    enforce(BlockPlan{});
    const int listings = processes.listings;
    processes.add(userProcess(1202, alice, "/usr/lib/firefox/firefox", appSlice + "app-gnome-firefox-1.scope"));
    // A context that has stopped or run out of work returns from run_for at once unless it is
    // restarted. The 100 ms below would hold about five ticks of 20 ms.
    io.restart();
    io.run_for(std::chrono::milliseconds(100));
    EXPECT_EQ(processes.listings, listings);
    EXPECT_TRUE(processes.has(1202));
}

TEST_F(AppBlockerTest, ABlockerThatIsGoneTicksNoMore) {
    blocker(std::chrono::milliseconds(10));
    enforce(blocking({"firefox.desktop"}));
    // Destroyed on the strand on which its other calls run. The 60 ms below would hold about six
    // ticks, and any that still swept would raise the listing count.
    runOn(io, queue, [&] { blocker_.reset(); });
    const int listings = processes.listings;
    io.restart();
    io.run_for(std::chrono::milliseconds(60));
    EXPECT_EQ(processes.listings, listings);
}

}  // namespace
