/*
 * Runs the notification code against a real D-Bus daemon that is started for one test. A fake
 * server takes the notification name on that bus, or the bus starts a helper program for it, and
 * the tests check what arrives there. Schedules are driven by hand: the test moves its own `now`,
 * then calls the fake timer's handler, and the notifier sends over the bus. The last test is apart
 * from the bus and checks the real wall clock timer.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "../EventLoopSupport.h"
#include "../FakeNotificationServer.h"
#include "FakeNotificationsService.h"
#include "app/core/ScheduleNotifier.h"
#include "app/core/linux/DBusNotificationServer.h"
#include "app/core/linux/TimerfdWallClockTimer.h"
#include "platform/Calendar.h"
#include "platform/Uuid.h"

namespace kestrand {
namespace {

namespace fs = std::filesystem;

// A private session bus for one test, stopped at its end. It starts only
// the services of `serviceDir` on demand (none without one), never those
// installed on the machine, so a desktop's own notification server stays
// out of the tests.
class PrivateBus {
public:
    explicit PrivateBus(const fs::path& serviceDir = {}) {
        folder_ = fs::temp_directory_path() / ("kestrand-bus-" + Uuid::random().text());
        fs::create_directories(folder_);
        // The temporary stream is closed at the end of the statement, so the daemon finds a
        // complete file.
        std::ofstream(folder_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>\n"
            << (serviceDir.empty() ? std::string() : "<servicedir>" + serviceDir.string() + "</servicedir>\n")
            << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        // Without forking, the daemon stays the process that QProcess holds, so killing it ends
        // the bus. It prints its address to standard output, where it is read below.
        daemon_.setArguments({QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                              QStringLiteral("--config-file=") + QString::fromStdString((folder_ / "bus.conf").string())});
        daemon_.start();
        if (!daemon_.waitForStarted(5000)) {
            problem = "dbus-daemon does not start (scripts/setup installs the package dbus-daemon)";
            return;
        }
        test::processEventsUntil([this] { return daemon_.canReadLine(); }, std::chrono::seconds(5));
        // If no line came within 5 s, this reads nothing and the empty address becomes the problem
        // that the tests assert on.
        address = QString::fromUtf8(daemon_.readLine()).trimmed();
        if (address.isEmpty()) problem = "dbus-daemon gives no address";
    }
    ~PrivateBus() {
        // Qt keeps connections by name. Without these calls the next test's connectToBus with the
        // same name would get the old connection to a dead bus. The names must match those that
        // the tests use; an unknown name does no harm.
        QDBusConnection::disconnectFromBus(QStringLiteral("app"));
        QDBusConnection::disconnectFromBus(QStringLiteral("server"));
        daemon_.kill();
        daemon_.waitForFinished(5000);
        std::error_code error;
        fs::remove_all(folder_, error);
    }

    QString address;
    std::string problem;

private:
    fs::path folder_;
    QProcess daemon_;
};

TEST(NotificationsBusTest, TheServerReceivesTheExactSummaryAndEscapedBody) {
    PrivateBus bus;
    ASSERT_EQ(bus.problem, "");
    QDBusConnection appBus = QDBusConnection::connectToBus(bus.address, QStringLiteral("app"));
    QDBusConnection serverBus = QDBusConnection::connectToBus(bus.address, QStringLiteral("server"));
    ASSERT_TRUE(appBus.isConnected());
    ASSERT_TRUE(serverBus.isConnected());

    DBusNotificationServer server(appBus);
    FakeWallClockTimer timer;
    // Fixes the zone, so that 10:30 in the schedule and 11:00 in the text do not depend on the
    // machine. It is shared by the whole process, so the end of the test takes it back.
    Calendar::setZoneSource([] { return std::string("UTC"); });
    Date now = *Calendar::utc().date(2026, 12, 14, 10, 0);
    ScheduleNotifier notifier(ScheduleNotifier::Services{&server, &timer, [&] { return now; }, nullptr});
    notifier.start();
    // Nobody owns the notification name yet and this bus has no service to start for it.
    EXPECT_FALSE(server.isAvailable());

    test::FakeNotificationsService service;
    // The object goes on the bus before the name, so that whoever sees the name finds an object to
    // call.
    ASSERT_TRUE(serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                         QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    ASSERT_TRUE(test::processEventsUntil([&] { return server.isAvailable(); }));
    EXPECT_TRUE(notifier.isAllowed());

    SiteList list;
    list.id = Uuid::random();
    // Holds characters that mean something in markup. The fake server claims body-markup, so they
    // must arrive escaped.
    list.name = "Games & <b>News</b>";
    Schedule focus;
    focus.id = Uuid::random();
    focus.name = "Focus";
    focus.days = {Weekday::monday};
    // The schedule starts at 630 minutes, 10:30, on a Monday. `now` is Monday 10:00, so the timer
    // must be armed for 30 minutes later, 1800 s.
    focus.times = {TimeRange::withNewID(TimeOfDay(10 * 60 + 30), TimeOfDay(11 * 60))};
    focus.listIDs = {list.id};
    focus.lock = LockMode::hard;
    focus.isOn = true;
    notifier.update({focus}, {list});
    ASSERT_EQ(timer.armed, now.adding(1800));
    // The notifier reads the time through a lambda that refers to `now`, so the clock must move
    // before the handler is called.
    now = now.adding(1800);
    timer.handlers.fired();
    ASSERT_TRUE(test::processEventsUntil([&] { return !service.calls.empty(); }));
    EXPECT_EQ(service.calls[0].appName.toStdString(), "Kestrand");
    EXPECT_EQ(service.calls[0].summary.toStdString(), "Focus starts");
    // The name is escaped once and the sentence around it is plain. The last sentence belongs to
    // the hard lock; the schedule further down that sets no lock gets none.
    EXPECT_EQ(service.calls[0].body.toStdString(),
              "Kestrand blocks Games &amp; &lt;b&gt;News&lt;/b&gt; until 11:00. You cannot stop it.");
    EXPECT_EQ(service.calls[0].hints.value(QStringLiteral("desktop-entry")).toString().toStdString(),
              "studio.velno.Kestrand");

    // The server goes: notifications are not allowed any more.
    ASSERT_TRUE(serverBus.unregisterService(QStringLiteral("org.freedesktop.Notifications")));
    ASSERT_TRUE(test::processEventsUntil([&] { return !notifier.isAllowed(); }));
    Calendar::setZoneSource({});
}

TEST(NotificationsBusTest, APlainTextServerGetsThePlainBody) {
    PrivateBus bus;
    ASSERT_EQ(bus.problem, "");
    QDBusConnection appBus = QDBusConnection::connectToBus(bus.address, QStringLiteral("app"));
    QDBusConnection serverBus = QDBusConnection::connectToBus(bus.address, QStringLiteral("server"));
    test::FakeNotificationsService service;
    // Leaves out body-markup, so the same kind of text must arrive without escapes: a plain server
    // would show "&amp;" to the user as it is.
    service.capabilities = {QStringLiteral("body")};
    ASSERT_TRUE(serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                         QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    DBusNotificationServer server(appBus);
    ASSERT_TRUE(test::processEventsUntil([&] { return server.isAvailable(); }));
    server.show("Focus ends", "A & <B>");
    ASSERT_TRUE(test::processEventsUntil([&] { return !service.calls.empty(); }));
    EXPECT_EQ(service.calls[0].body.toStdString(), "A & <B>");
}

// The bus answers after the notifier has started; meanwhile the setting
// keeps its value instead of dropping to "not allowed" for a moment.
TEST(NotificationsBusTest, IsAllowedStaysSteadyWhileTheBusAnswers) {
    PrivateBus bus;
    ASSERT_EQ(bus.problem, "");
    QDBusConnection appBus = QDBusConnection::connectToBus(bus.address, QStringLiteral("app"));
    QDBusConnection serverBus = QDBusConnection::connectToBus(bus.address, QStringLiteral("server"));
    test::FakeNotificationsService service;
    ASSERT_TRUE(serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                         QDBusConnection::ExportAllSlots));
    // Here the server owns its name before the app side is built, so the one open question is when
    // the answer arrives.
    ASSERT_TRUE(serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));

    DBusNotificationServer server(appBus);
    FakeWallClockTimer timer;
    ScheduleNotifier notifier(ScheduleNotifier::Services{&server, &timer, {}, nullptr});
    QSignalSpy allowed(&notifier, &ScheduleNotifier::isAllowedChanged);
    notifier.start();
    // isKnown() marks the moment the bus has answered; looking at availability earlier would not
    // tell a missing server from a late answer.
    ASSERT_TRUE(test::processEventsUntil([&] { return server.isKnown(); }));
    EXPECT_TRUE(server.isAvailable());
    EXPECT_TRUE(notifier.isAllowed());
    // No signal in either direction: the value before the answer and the value after it are the
    // same.
    EXPECT_EQ(allowed.count(), 0);
}

// Several desktops leave the server to be started by the bus on the first
// notification: such a server counts as there, and it gets the notification.
TEST(NotificationsBusTest, AServerTheBusStartsOnDemandCountsAndGetsTheNotification) {
    const fs::path folder = fs::temp_directory_path() / ("kestrand-activation-" + Uuid::random().text());
    fs::create_directories(folder / "services");
    const fs::path record = folder / "shown.txt";
    // The bus reads such files to learn which program to start for a name. Exec names the helper
    // and passes it the record file as its one argument.
    std::ofstream(folder / "services" / "org.freedesktop.Notifications.service")
        << "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=" << KESTRAND_ACTIVATED_NOTIFICATIONS_SERVER << " "
        << record.string() << "\n";
    {
        // The inner scope ends the bus before the folder is removed. The helper quits when its bus
        // goes away.
        PrivateBus bus(folder / "services");
        ASSERT_EQ(bus.problem, "");
        QDBusConnection appBus = QDBusConnection::connectToBus(bus.address, QStringLiteral("app"));
        ASSERT_TRUE(appBus.isConnected());

        DBusNotificationServer server(appBus);
        FakeWallClockTimer timer;
        Calendar::setZoneSource([] { return std::string("UTC"); });
        Date now = *Calendar::utc().date(2026, 12, 14, 10, 0);
        ScheduleNotifier notifier(ScheduleNotifier::Services{&server, &timer, [&] { return now; }, nullptr});
        QSignalSpy allowed(&notifier, &ScheduleNotifier::isAllowedChanged);
        notifier.start();
        ASSERT_TRUE(test::processEventsUntil([&] { return server.isKnown(); }));
        EXPECT_TRUE(server.isAvailable());
        EXPECT_TRUE(notifier.isAllowed());
        EXPECT_EQ(allowed.count(), 0);
        // The name has no owner at this point, so the server can count as available only because
        // the bus is able to start it.
        EXPECT_FALSE(appBus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value())
            << "nobody owns the name before the first notification";

        Schedule focus;
        focus.id = Uuid::random();
        focus.name = "Focus";
        focus.days = {Weekday::monday};
        focus.times = {TimeRange::withNewID(TimeOfDay(10 * 60 + 30), TimeOfDay(11 * 60))};
        focus.isOn = true;
        // No lists are given, so the name in the sentence is empty; the two spaces in the expected
        // text below come from that.
        notifier.update({focus}, {});
        ASSERT_EQ(timer.armed, now.adding(1800));
        now = now.adding(1800);
        timer.handlers.fired();
        std::string shown;
        // The helper is a process of its own, so the test learns of the notification from the
        // file. A missing or empty file means not yet. The longer limit leaves time for the bus to
        // start the program.
        ASSERT_TRUE(test::processEventsUntil(
            [&] {
                QFile file(QString::fromStdString(record.string()));
                if (!file.open(QIODevice::ReadOnly)) return false;
                shown = file.readAll().toStdString();
                return !shown.empty();
            },
            std::chrono::seconds(15)));
        EXPECT_EQ(shown, "Focus starts\tKestrand blocks  until 11:00.\n");
        Calendar::setZoneSource({});
    }
    fs::remove_all(folder);
}

TEST(WallClockTimerTest, FiresAtTheArmedMoment) {
    TimerfdWallClockTimer timer;
    int fired = 0;
    timer.setHandlers({[&] { ++fired; }, {}, {}});
    // 50 ms ahead: long enough to be in the future when it is armed, and short enough for a test
    // in real time.
    const Date at = Date::now().adding(0.05);
    timer.arm(at);
    ASSERT_TRUE(test::processEventsUntil([&] { return fired > 0; }));
    // A timer that fires early fails here; a late one passes.
    EXPECT_GE(Date::now(), at);
    EXPECT_EQ(fired, 1);
    timer.arm(std::nullopt);
    // Waits 100 ms, twice the delay used above, with the timer disarmed by nullopt. The count
    // stays at 1, so the timer neither repeats nor fires on being disarmed.
    test::processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace kestrand
