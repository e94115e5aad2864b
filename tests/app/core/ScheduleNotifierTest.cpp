/*
 * Tests the notifications that announce when scheduled blocks start and end. The plan tests call
 * the static plannedRequests with a fixed time and calendar and look at the sorted list it
 * returns. The fixture tests run a whole notifier against a fake server, a fake timer and a
 * settings file of their own: update() hands over schedules and lists, start() connects it to the
 * world, and the test then moves the time and calls the timer's handlers itself. Between them they
 * cover which requests are placed, when they fire, and when they are withdrawn or rebuilt.
 */
#include "app/core/ScheduleNotifier.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>

#include <filesystem>
#include <string>
#include <vector>

#include "FakeNotificationServer.h"
#include "app/core/linux/DBusNotificationServer.h"

namespace kestrand {
namespace {

namespace fs = std::filesystem;

// Must stay above monday10, which is built from it: objects in one source file are initialised in
// the order they are written.
const Calendar utc = Calendar::utc();
// Monday 2026-12-14 10:00 UTC.
const Date monday10 = *utc.date(2026, 12, 14, 10, 0);

// Ranges are minutes since midnight. An end at or before the start falls on the next day, so {22 *
// 60, 2 * 60} runs from 22:00 to 02:00, and an end of 0 is midnight. Each call draws new
// identifiers, so a test that needs an equal schedule twice must keep the one it made.
Schedule schedule(std::string name, std::set<Weekday> days, std::vector<std::pair<int, int>> ranges,
                  std::vector<Uuid> lists = {}, bool hard = false) {
    Schedule made;
    made.id = Uuid::random();
    made.name = std::move(name);
    made.days = std::move(days);
    for (const auto& [start, end] : ranges) made.times.push_back(TimeRange::withNewID(TimeOfDay(start), TimeOfDay(end)));
    made.listIDs = std::move(lists);
    made.lock = LockMode::fromHard(hard);
    made.isOn = true;
    return made;
}

// Numbers are not padded, so 11:00 reads "11:0". Times are shown in the given calendar, not in
// UTC.
std::vector<std::string> titlesAndDates(const std::vector<NotificationRequest>& requests, const Calendar& calendar) {
    std::vector<std::string> out;
    for (const auto& request : requests) {
        const auto p = calendar.components(request.date);
        out.push_back(request.title + " @" + std::to_string(p.month) + "-" + std::to_string(p.day) + " " +
                      std::to_string(p.hour) + ":" + std::to_string(p.minute));
    }
    return out;
}

using W = Weekday;

TEST(ScheduleNotifierPlanTest, BoundsOfTheSevenDays) {
    const std::vector<Schedule> schedules{
        schedule("Running", {W::monday}, {{9 * 60, 11 * 60}}),
        schedule("At now", {W::monday}, {{10 * 60, 10 * 60 + 30}}),
        schedule("Off", {W::tuesday}, {{9 * 60, 10 * 60}}),
        schedule("Touching", {W::wednesday}, {{9 * 60, 10 * 60}, {10 * 60, 12 * 60}}),
    };
    auto all = schedules;
    // The schedule is switched off in a copy. Its Tuesday window would otherwise appear between
    // the Monday and Wednesday ones.
    all[2].isOn = false;
    // The span leaves out now and includes the instant 7 days later. "Running" therefore gets next
    // Monday's start at 9:00, 6 days and 23 hours ahead, but not that day's end at 11:00, which
    // lies an hour too far.
    EXPECT_EQ(titlesAndDates(ScheduleNotifier::plannedRequests(monday10, utc, all, {}), utc),
              (std::vector<std::string>{
                  "At now ends @12-14 10:30",     // its start at now is not placed
                  "Running ends @12-14 11:0",     // running now: only its end
                  "Touching starts @12-16 9:0",   // two touching ranges are one window
                  "Touching ends @12-16 12:0",
                  "Running starts @12-21 9:0",    // next week, within 7 days
                  "At now starts @12-21 10:0",    // exactly 7 days ahead is placed
              }));
}

TEST(ScheduleNotifierPlanTest, TitlesBodiesAndIdentifiers) {
    const Uuid social = Uuid::random();
    const Uuid unnamed = Uuid::random();
    const Uuid gone = Uuid::random();
    // The identifier "gone" has no name here, and the hard case shows that such a list is left out
    // of the body without a gap.
    const std::map<Uuid, std::string> names{{social, "Social networks"}, {unnamed, "Untitled list"}};
    struct Case {
        const char* name;
        Schedule schedule;
        std::string title;
        std::string body;
    };
    // The end is given with its weekday once it falls on another day than the start. In the last
    // case 20:00 to 00:00 and 23:00 to 01:00 overlap, so they form one window from Tuesday 20:00
    // to Wednesday 01:00.
    const std::vector<Case> cases{
        {"hard", schedule("Focus", {W::tuesday}, {{9 * 60, 17 * 60}}, {social, gone, unnamed}, true),
         "Focus starts", "Kestrand blocks Social networks, Untitled list until 17:00. You cannot stop it."},
        {"soft", schedule("Focus", {W::tuesday}, {{9 * 60, 17 * 60 + 5}}, {social}), "Focus starts",
         "Kestrand blocks Social networks until 17:05."},
        {"no name, no lists", schedule("", {W::tuesday}, {{9 * 60, 10 * 60}}), "Tue 09:00\u201310:00 starts",
         "Kestrand blocks  until 10:00."},
        {"ends the next day", schedule("Night", {W::tuesday}, {{22 * 60, 2 * 60}}, {social}), "Night starts",
         "Kestrand blocks Social networks until Wednesday 02:00."},
        {"merged across midnight", schedule("Long", {W::tuesday}, {{20 * 60, 0}, {23 * 60, 60}}, {social}),
         "Long starts", "Kestrand blocks Social networks until Wednesday 01:00."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto requests = ScheduleNotifier::plannedRequests(monday10, utc, {c.schedule}, names);
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(requests[0].title, c.title);
        EXPECT_EQ(requests[0].body, c.body);
        // Cuts the 7 characters of " starts", so the end's title is checked against the same
        // schedule name.
        EXPECT_EQ(requests[1].title, c.title.substr(0, c.title.size() - 7) + " ends");
        EXPECT_EQ(requests[1].body, "Your websites are open again.");
    }
    const auto focus = schedule("Focus", {W::monday}, {{9 * 60, 10 * 60 + 5}});
    // Two hours earlier is 8:00, so today's start and end both lie ahead. Next Monday 9:00 is 7
    // days and 1 hour away, which leaves exactly two requests.
    const auto requests = ScheduleNotifier::plannedRequests(monday10.adding(-7200), utc, {focus}, {});
    ASSERT_EQ(requests.size(), 2u);
    // The identifier ends in weekday, hour and minute without padding, the same numbers as the
    // trigger. Sunday is 1, so Monday is 2.
    EXPECT_EQ(requests[0].identifier, "schedule." + focus.id.text() + ".start.2-9-0");
    EXPECT_EQ(requests[0].trigger, (NotificationTrigger{2, 9, 0}));
    EXPECT_EQ(requests[1].identifier, "schedule." + focus.id.text() + ".end.2-10-5");
    const auto sunday = schedule("S", {W::sunday}, {{23 * 60 + 59, 0}});
    EXPECT_EQ(ScheduleNotifier::plannedRequests(monday10, utc, {sunday}, {})[0].identifier,
              "schedule." + sunday.id.text() + ".start.1-23-59");
}

TEST(ScheduleNotifierPlanTest, AtMostSixtyFourAndTiesKeepScheduleOrder) {
    std::vector<Schedule> schedules;
    // Every day 12:00-13:00: 7 starts and 7 ends each.
    for (int i = 0; i < 5; ++i) {
        schedules.push_back(schedule("S" + std::to_string(i), Weekday::weekdays(), {{12 * 60, 13 * 60}}));
    }
    // Replaces the days given above with all seven, so that each schedule yields 14 requests and
    // the total passes the limit.
    for (auto& s : schedules) s.days = {W::monday, W::tuesday, W::wednesday, W::thursday, W::friday, W::saturday, W::sunday};
    // 5 schedules x 7 days x 2 = 70 pairs. The last day's starts at 12:00
    // are pairs 61 to 65, so the 64th and 65th fall together.
    const auto requests = ScheduleNotifier::plannedRequests(monday10, utc, schedules, {});
    ASSERT_EQ(requests.size(), 64u);
    // The starts of S0 to S3 fill places 61 to 64 in the order of the schedules, and S4, at the
    // same instant, is the one cut off.
    EXPECT_EQ(requests[63].title, "S3 starts");
    EXPECT_EQ(requests[62].title, "S2 starts");
    EXPECT_EQ(requests[60].title, "S0 starts");
    // Index 59 closes the sixth day: 6 days of 5 starts and 5 ends make 60 requests.
    EXPECT_EQ(requests[59].title, "S4 ends");
    for (std::size_t i = 1; i < requests.size(); ++i) EXPECT_LE(requests[i - 1].date, requests[i].date);
}

TEST(ScheduleNotifierPlanTest, ADaylightSavingWeekKeepsTheFirstOfTwoEqualIdentifiers) {
    const Calendar berlin = Calendar::inZone("Europe/Berlin");
    ASSERT_TRUE(berlin.isKnownZone());
    // Monday before the spring change (Sunday 2026-03-29): next Monday 10:00
    // lies 7 days minus an hour ahead, so "Monday 10:00" comes twice.
    const Date now = *berlin.date(2026, 3, 23, 9, 30);
    const auto focus = schedule("Focus", {W::monday}, {{10 * 60, 11 * 60}});
    // Now is 8:30 UTC. Next Monday 10:00 is 8:00 UTC in summer time, within the 7 days, but its
    // identifier equals today's and it is dropped. Next Monday 11:00 is 9:00 UTC and already
    // outside.
    const auto requests = ScheduleNotifier::plannedRequests(now, berlin, {focus}, {});
    EXPECT_EQ(titlesAndDates(requests, berlin),
              (std::vector<std::string>{"Focus starts @3-23 10:0", "Focus ends @3-23 11:0"}));
}

class ScheduleNotifierTest : public testing::Test {
protected:
    void SetUp() override {
        // The zone source belongs to Calendar as a whole, not to one object, so TearDown has to
        // clear it for later tests.
        Calendar::setZoneSource([] { return std::string("UTC"); });
        settingsFile = fs::temp_directory_path() / ("notifier-" + Uuid::random().text() + ".conf");
        settings = std::make_unique<QSettings>(QString::fromStdString(settingsFile.string()), QSettings::IniFormat);
    }
    void TearDown() override {
        Calendar::setZoneSource({});
        // QSettings writes its unsaved values when destroyed, so it must go before the file is
        // removed, or the file could come back.
        settings.reset();
        fs::remove(settingsFile);
    }
    // The notifier gets pointers to the fixture's server, timer and settings, and reads the time
    // through a function that returns the member now. Assigning to now is therefore enough to move
    // its clock, and a second notifier made in the same test reads the same settings.
    std::unique_ptr<ScheduleNotifier> make() {
        return std::make_unique<ScheduleNotifier>(
            ScheduleNotifier::Services{&server, &timer, [this] { return now; }, settings.get()});
    }

    fs::path settingsFile;
    std::unique_ptr<QSettings> settings;
    FakeNotificationServer server;
    FakeWallClockTimer timer;
    Date now = monday10;
    const Uuid social = Uuid::random();
    // Returns the same identifier each time, so two calls give equal lists and a schedule that
    // names social finds its list.
    std::vector<SiteList> lists() const {
        SiteList list;
        list.id = social;
        list.name = "Social networks";
        return {list};
    }
};

TEST_F(ScheduleNotifierTest, FiresAtTheTriggerAndAgainAWeekLater) {
    auto notifier = make();
    notifier->start();
    notifier->update({schedule("Focus", {W::monday}, {{10 * 60 + 30, 11 * 60}}, {social})}, lists());
    // The timer is set for the earliest trigger: 10:30 is 1800 seconds after 10:00.
    ASSERT_EQ(timer.armed, monday10.adding(1800));
    now = monday10.adding(1800);
    // The fake timer does not fire by itself. The time is moved to the trigger first, then the
    // handler is called as the real timer would.
    timer.handlers.fired();
    EXPECT_EQ(server.shown, (std::vector<std::pair<std::string, std::string>>{
                                {"Focus starts", "Kestrand blocks Social networks until 11:00."}}));
    ASSERT_EQ(timer.armed, monday10.adding(3600));
    now = monday10.adding(3600);
    timer.handlers.fired();
    EXPECT_EQ(server.shown.back(), (std::pair<std::string, std::string>{"Focus ends", "Your websites are open again."}));
    // Both repeat weekly.
    EXPECT_EQ(timer.armed, monday10.adding(1800 + 604800));
}

TEST_F(ScheduleNotifierTest, ReplacesOnlyItsOwnRequests) {
    auto notifier = make();
    notifier->start();
    const auto focus = schedule("Focus", {W::tuesday}, {{9 * 60, 10 * 60}}, {social});
    notifier->update({focus}, lists());
    EXPECT_EQ(notifier->pending().identifiers().size(), 2u);
    // Plants a request whose identifier lacks the "schedule." prefix, to show that replacing and
    // clearing leave other requests alone. The cast is needed because pending() gives read access
    // only.
    const_cast<PendingNotifications&>(notifier->pending()).add({"other.one", "t", "b", {2, 9, 0}, monday10});

    // Equal schedules and names change nothing, even with the server gone.
    server.available = false;
    notifier->update({focus}, lists());
    EXPECT_EQ(notifier->pending().identifiers().size(), 3u);
    // Still allowed, because an update with equal input returns without asking the server.
    EXPECT_TRUE(notifier->isAllowed());

    // A renamed list replaces all; without a server nothing is placed.
    auto renamed = lists();
    // An empty name is a change like any other, and the body further down shows it as "Untitled
    // list".
    renamed[0].name = "";
    notifier->update({focus}, renamed);
    EXPECT_EQ(notifier->pending().identifiers(), (std::vector<std::string>{"other.one"}));
    EXPECT_FALSE(notifier->isAllowed());

    // The server comes back: allowed again, requests placed.
    server.setAvailable(true);
    EXPECT_TRUE(notifier->isAllowed());
    // The start, the end and the foreign request. Tuesday is weekday 3 in the identifier looked up
    // next.
    ASSERT_EQ(notifier->pending().identifiers().size(), 3u);
    const auto* start = notifier->pending().request("schedule." + focus.id.text() + ".start.3-9-0");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->body, "Kestrand blocks Untitled list until 10:00.");

    // Switched off: every schedule request goes, others stay.
    notifier->setOn(false);
    EXPECT_EQ(notifier->pending().identifiers(), (std::vector<std::string>{"other.one"}));
}

TEST_F(ScheduleNotifierTest, ASchedulesUpdateBeforeTheServerIsKnownIsPlacedAtStart) {
    auto notifier = make();
    server.available = false;
    // Without a server nothing is placed, but the schedules are remembered, and start() uses them
    // after asking the server again.
    notifier->update({schedule("Focus", {W::tuesday}, {{9 * 60, 10 * 60}}, {social})}, lists());
    EXPECT_TRUE(notifier->pending().identifiers().empty());
    EXPECT_FALSE(notifier->isAllowed());
    server.available = true;  // known before start, with nobody told
    notifier->start();
    EXPECT_TRUE(notifier->isAllowed());
    EXPECT_EQ(notifier->pending().identifiers().size(), 2u);
}

// The bus answers after the app has started: until it has, notifications
// stay allowed (no flicker in Settings) and the requests are placed.
TEST_F(ScheduleNotifierTest, IsAllowedHoldsStillUntilTheServerIsKnown) {
    // While the server is not known, its missing availability does not count against it.
    server.known = false;
    server.available = false;
    auto notifier = make();
    QSignalSpy allowed(notifier.get(), &ScheduleNotifier::isAllowedChanged);
    notifier->start();
    notifier->update({schedule("Focus", {W::tuesday}, {{9 * 60, 10 * 60}}, {social})}, lists());
    EXPECT_TRUE(notifier->isAllowed());
    EXPECT_EQ(notifier->pending().identifiers().size(), 2u);
    server.setAvailable(true);
    EXPECT_TRUE(notifier->isAllowed());
    // Learning that the server is there confirms what was assumed, so nobody is told and the two
    // requests are not doubled.
    EXPECT_EQ(allowed.count(), 0);
    EXPECT_EQ(notifier->pending().identifiers().size(), 2u);

    // A server that goes takes the requests along; one that comes places them.
    server.setAvailable(false);
    EXPECT_FALSE(notifier->isAllowed());
    EXPECT_TRUE(notifier->pending().identifiers().empty());
    server.setAvailable(true);
    EXPECT_TRUE(notifier->isAllowed());
    EXPECT_EQ(notifier->pending().identifiers().size(), 2u);
    // One signal for the server going and one for its return.
    EXPECT_EQ(allowed.count(), 2);
}

TEST_F(ScheduleNotifierTest, TheSettingIsStoredAndRereadEverySet) {
    // Stored before the notifier is made, since the constructor reads it.
    settings->setValue(ScheduleNotifier::isOnKey, false);
    auto notifier = make();
    EXPECT_FALSE(notifier->isOn());
    QSignalSpy changes(notifier.get(), &ScheduleNotifier::isOnChanged);
    notifier->update({schedule("Focus", {W::tuesday}, {{9 * 60, 10 * 60}})}, lists());
    EXPECT_TRUE(notifier->pending().identifiers().empty());
    notifier->setOn(true);
    EXPECT_EQ(changes.count(), 1);
    // The update given while switched off was kept, so switching on places its requests without a
    // new update.
    EXPECT_EQ(notifier->pending().identifiers().size(), 2u);
    EXPECT_EQ(settings->value(ScheduleNotifier::isOnKey).toString(), "true");
    // The same value again: stored and rescheduled, nobody told.
    settings->remove(ScheduleNotifier::isOnKey);
    notifier->setOn(true);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(settings->value(ScheduleNotifier::isOnKey).toString(), "true");
    EXPECT_TRUE(make()->isOn());

    // A value that cannot be read as a Boolean counts as on.
    settings->setValue(ScheduleNotifier::isOnKey, "not a Boolean");
    EXPECT_TRUE(make()->isOn());
}

TEST_F(ScheduleNotifierTest, AClockOrZoneChangeRebuildsTheTriggers) {
    auto notifier = make();
    notifier->start();
    const auto focus = schedule("Focus", {W::tuesday}, {{9 * 60, 10 * 60}}, {social});
    notifier->update({focus}, lists());
    const std::string id = "schedule." + focus.id.text() + ".start.3-9-0";
    ASSERT_TRUE(notifier->pending().request(id));
    // The zone moves two hours east: Tuesday 09:00 there is 07:00 UTC.
    Calendar::setZoneSource([] { return std::string("Europe/Helsinki"); });
    timer.handlers.zoneChanged();
    // The identifier holds local time and stays the same, while the instant moves from 9:00 to
    // 7:00 UTC.
    EXPECT_EQ(notifier->pending().nextFire(id), *Calendar::inZone("Europe/Helsinki").date(2026, 12, 15, 9, 0));
    EXPECT_EQ(notifier->pending().nextFire(id), *utc.date(2026, 12, 15, 7, 0));
    // The clock jumps past the trigger: it is not shown late, it waits a week.
    now = *utc.date(2026, 12, 15, 8, 0);
    timer.handlers.clockChanged();
    EXPECT_TRUE(server.shown.empty());
    EXPECT_EQ(notifier->pending().nextFire(id), *utc.date(2026, 12, 22, 7, 0));
    EXPECT_EQ(notifier->pending().nextFire("schedule." + focus.id.text() + ".end.3-10-0"), *utc.date(2026, 12, 22, 8, 0));
}

// The ampersand has to be replaced before the angle brackets, or the "&" of "&lt;" would be
// escaped a second time. Unescaped, a list name holding tags could be taken as markup by the
// notification server.
TEST(DBusNotificationServerTest, MarkupIsEscaped) {
    EXPECT_EQ(DBusNotificationServer::escapedMarkup("Kestrand blocks <b>A & B</b> until 10:00."),
              "Kestrand blocks &lt;b&gt;A &amp; B&lt;/b&gt; until 10:00.");
}

}  // namespace
}  // namespace kestrand
