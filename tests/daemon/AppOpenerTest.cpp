/*
 * Checks when a dropped connection makes the daemon open the app, and with which command. The
 * static rules shouldOpen and isUsableUserName are tested directly from tables; the rest goes
 * through a fixture that builds one AppOpener over a fake process table, console user, spawner and
 * clock. A drop queues its work on an io_context that the fixture runs by hand, so the spawned
 * commands can be read as soon as drop() returns. Tests change the fakes between drops to see what
 * the same opener remembers.
 */
#include <gtest/gtest.h>

#include "daemon/AppOpener.h"
#include "tests/daemon/DaemonTestSupport.h"
#include "tests/daemon/FakeConsoleUser.h"
#include "tests/daemon/FakeProcessSpawner.h"
#include "tests/daemon/FakeProcessTable.h"

using namespace kestrand;
using namespace kestrand::test;

namespace {

constexpr const char* firefox = "/usr/lib/firefox-esr/firefox-esr";

TEST(AppOpenerShouldOpen, OnlyBrowsersCount) {
    struct Case {
        std::optional<std::string> source;
        bool opens;
    };
    // A source counts by its full path or its desktop ID, in either case. A browser's name inside
    // it is not enough: /usr/bin/notchrome, /opt/chrome/helper and com.example.chrome all open
    // nothing.
    const Case cases[] = {
        {std::nullopt, false},
        {"/usr/lib/chromium/chromium", true},
        {"/usr/lib/firefox-esr/firefox-esr", true},
        {"/usr/lib/firefox/firefox", true},
        {"/opt/google/chrome/chrome", true},
        {"/usr/lib/brave-browser/brave", true},
        {"/opt/microsoft/msedge/msedge", true},
        {"/app/lib/firefox/firefox", true},
        {"/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/WebKitNetworkProcess", true},
        {"/USR/LIB/CHROMIUM/CHROMIUM", true},
        {"org.mozilla.firefox", true},
        {"COM.GOOGLE.CHROME", true},
        {"/usr/bin/curl", false},
        {"/usr/bin/notchrome", false},
        {"/opt/chrome/helper", false},
        {"com.example.chrome", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // With no last open given, the ten-second wait cannot be what refuses a case.
        EXPECT_EQ(AppOpener::shouldOpen(c.source, std::nullopt, Date{1000}), c.opens) << c.source.value_or("(none)");
    }
}

TEST(AppOpenerShouldOpen, AtMostOnceInTenSeconds) {
    const Date last{1000};
    struct Case {
        double after;
        bool opens;
    };
    // The distance counts in both directions and the bound is inclusive: 9.9 seconds refuses, 10
    // opens. A clock set back by 5 seconds still refuses, but one set back by 10 opens, or a last
    // open in the future would hold the app closed until the clock caught up.
    for (const auto& c : {Case{0, false}, Case{5, false}, Case{9.9, false}, Case{10, true}, Case{60, true},
                          Case{-5, false}, Case{-10, true}}) {
        EXPECT_EQ(AppOpener::shouldOpen(std::string(firefox), last, last.adding(c.after)), c.opens) << c.after;
    }
}

TEST(AppOpener, AcceptsOnlyPlainUserNames) {
    for (const char* name : {"alice", "bob.smith", "user_1", "Ana-Maria", "a"}) {
        EXPECT_TRUE(AppOpener::isUsableUserName(name)) << name;
    }
    // The name becomes part of the argument --machine=alice@.host, so a leading dash or an extra @
    // could change its meaning. The last name uses plain characters but has 33 of them, 26 letters
    // and 7 digits, which is too long.
    for (const char* name : {"", "-rf", ".hidden", "a b", "x@y", "a/b", "a:b", "név", "a;b",
                             "abcdefghijklmnopqrstuvwxyz0123456"}) {
        EXPECT_FALSE(AppOpener::isUsableUserName(name)) << name;
    }
}

class AppOpenerTest : public testing::Test {
protected:
    // Built on first use and then kept, so lastOpen carries over from one drop to the next. The
    // clock reads the fixture's field at each call; a test moves time by assigning now.
    AppOpener& opener() {
        if (!opener_) {
            opener_ = std::make_unique<AppOpener>(InstallLayout("/opt/kestrand"), processes, console, spawner,
                                                  background.get_executor(), [this] { return now; });
        }
        return *opener_;
    }
    void drop(std::optional<std::string> source = std::string(firefox),
              std::optional<std::string> appPath = std::string("/opt/kestrand")) {
        opener().openAfterDrop(FilterBlockEvent{"example.com", std::move(source)}, appPath);
        // run() leaves the context stopped once it is out of work. Without restart(), the second
        // drop of a test would queue its work and run() would return without doing it.
        background.restart();
        background.run();
    }

    asio::io_context background;
    FakeProcessTable processes;
    FakeConsoleUser console{ConsoleAccount{1000, "alice"}};
    FakeProcessSpawner spawner;
    Date now{5000};
    LogRecords logs;
    // Declared last so that it is destroyed first, while the fakes and the io_context it was built
    // with still exist.
    std::unique_ptr<AppOpener> opener_;
};

TEST_F(AppOpenerTest, OpensTheAppHiddenForTheConsoleUser) {
    drop();
    ASSERT_EQ(spawner.commands().size(), 1u);
    // systemd-run hands the start to alice's own user manager on this host, so the app does not
    // run as a child of the daemon. --collect lets the unit be unloaded even if it failed.
    EXPECT_EQ(spawner.commands()[0],
              (std::vector<std::string>{"/usr/bin/systemd-run", "--user", "--machine=alice@.host", "--quiet",
                                        "--collect", "/opt/kestrand/bin/kestrand", "--background"}));
    EXPECT_EQ(opener().lastOpen(), now);
    EXPECT_EQ(logs.count(LogLevel::notice,
                         "The daemon opens /opt/kestrand after a drop from /usr/lib/firefox-esr/firefox-esr."),
              1);
}

TEST_F(AppOpenerTest, TheOpenRunsOffThePlanQueue) {
    opener().openAfterDrop(FilterBlockEvent{"example.com", std::string(firefox)}, std::string("/opt/kestrand"));
    // This test skips drop(), which would run the context itself, to show that openAfterDrop only
    // queues the spawn.
    EXPECT_TRUE(spawner.commands().empty());
    background.run();
    EXPECT_EQ(spawner.commands().size(), 1u);
}

TEST_F(AppOpenerTest, OpensAgainOnlyAfterTenSeconds) {
    drop();
    // At 5005 the drop is refused and lastOpen stays at 5000. A refused drop does not extend the
    // wait, so 5010 is late enough.
    now = now.adding(5);
    drop();
    EXPECT_EQ(spawner.commands().size(), 1u);
    EXPECT_EQ(opener().lastOpen(), Date{5000});
    now = Date{5010};
    drop();
    EXPECT_EQ(spawner.commands().size(), 2u);
    EXPECT_EQ(opener().lastOpen(), Date{5010});
}

TEST_F(AppOpenerTest, DoesNothingWhileTheAppRunsForTheUser) {
    processes.add(userProcess(50, 1000, "/opt/kestrand/bin/kestrand"));
    drop();
    EXPECT_TRUE(spawner.commands().empty());
    // No open was recorded, so the drop below is not held back by the wait although the clock
    // stands still.
    EXPECT_FALSE(opener().lastOpen());
    EXPECT_EQ(logs.size(), 0u);

    // The app of another user does not count.
    processes.remove(50);
    processes.add(userProcess(51, 1001, "/opt/kestrand/bin/kestrand"));
    // The right user but the program of another installation, so this does not count as the app
    // running either.
    processes.add(userProcess(52, 1000, "/opt/elsewhere/bin/kestrand"));
    drop();
    EXPECT_EQ(spawner.commands().size(), 1u);
}

TEST_F(AppOpenerTest, DoesNothingWithoutAUsableConsoleUser) {
    // No console user, root, and two names that isUsableUserName refuses. The clock does not move
    // between them: none starts the wait, so each account is judged by itself.
    for (const auto& account : {std::optional<ConsoleAccount>{}, std::optional<ConsoleAccount>{ConsoleAccount{0, "root"}},
                                std::optional<ConsoleAccount>{ConsoleAccount{1000, "--help"}},
                                std::optional<ConsoleAccount>{ConsoleAccount{1000, "a@b"}}}) {
        console.account = account;
        drop();
    }
    EXPECT_TRUE(spawner.commands().empty());
    EXPECT_FALSE(opener().lastOpen());
    EXPECT_EQ(logs.size(), 0u);
}

TEST_F(AppOpenerTest, OpensOnlyItsOwnInstallation) {
    drop(std::string(firefox), std::nullopt);
    drop(std::string(firefox), std::string("/tmp/decoy"));
    // This begins with the right directory but resolves to /opt/decoy, so comparing only the start
    // of the path would let it through.
    drop(std::string(firefox), std::string("/opt/kestrand/../decoy"));
    EXPECT_TRUE(spawner.commands().empty());
    EXPECT_FALSE(opener().lastOpen());
    // A trailing slash still names the same directory.
    drop(std::string(firefox), std::string("/opt/kestrand/"));
    EXPECT_EQ(spawner.commands().size(), 1u);
}

TEST_F(AppOpenerTest, DropsFromOtherProgramsOpenNothing) {
    drop(std::nullopt);
    drop(std::string("/usr/bin/wget"));
    EXPECT_TRUE(spawner.commands().empty());
    // A drop from another program must not start the wait, or it would delay the open for a
    // browser's drop.
    EXPECT_FALSE(opener().lastOpen());
}

TEST_F(AppOpenerTest, ReportsAFailedOpenAndStillWaitsTenSeconds) {
    spawner.result = SpawnResult{false, "No such file or directory", 0};
    drop();
    EXPECT_EQ(logs.count(LogLevel::error, "The daemon cannot start open: No such file or directory"), 1);

    now = now.adding(5);
    drop();
    // The failed attempt at 5000 started the wait just as a success would, so a program that
    // cannot be started is not tried again on each drop.
    EXPECT_EQ(spawner.commands().size(), 1u);

    now = now.adding(5);
    // The other way to fail: the command starts but ends with status 3, which is logged in
    // different words.
    spawner.result = SpawnResult{true, "", 3};
    drop();
    EXPECT_EQ(spawner.commands().size(), 2u);
    EXPECT_EQ(logs.count(LogLevel::error, "The daemon cannot open the app: status 3."), 1);
}

}  // namespace
