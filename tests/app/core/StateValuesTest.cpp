/*
 * Checks the values that QML handles and the AppState calls it makes with them. The first three
 * tests work on plain values: a date, an edited list copy, a schedule. The last two go through a
 * CoreRig, where a block start is followed from its words to the daemon command, and a
 * confirmation from question to action.
 */
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "CoreTestSupport.h"
#include "app/core/StateValues.h"
#include "messages/MessageJson.h"
#include "messages/Protocol.h"
#include "plan/PlanJson.h"

namespace kestrand {
namespace {

using test::pumpEvents;

TEST(StateValuesTest, ADateSurvivesTheTripThroughQDateTimeToTheMillisecond) {
    // The quarter second is exact in a double and is 250 ms, so QDateTime's whole milliseconds
    // lose nothing; a finer fraction would not come back equal.
    const Date date = Date::fromUnix(1710324000.25);
    const auto back = qt_values::date(qt_values::dateTime(date));
    ASSERT_TRUE(back.has_value());
    EXPECT_DOUBLE_EQ(back->seconds, date.seconds);
    // An invalid QDateTime must give no date, not some default moment.
    EXPECT_FALSE(qt_values::date(QDateTime()).has_value());
}

TEST(StateValuesTest, AnEditedListCopyLeavesTheOriginalAndRenewsTheInitials) {
    SiteList list = test::siteList("Deep work", {"a.example"});
    const SiteListValue original(list);
    SiteListValue copy = original;
    copy.setName("Evening reading");
    copy.setSites({"b.example", "a.example"});
    copy.setDisabledSites({"a.example"});
    EXPECT_EQ(original.model().name, "Deep work");
    EXPECT_EQ(original.model().sites, (std::vector<std::string>{"a.example"}));
    EXPECT_EQ(copy.model().name, "Evening reading");
    EXPECT_EQ(copy.markText(), "ER");
    // Two sites less the disabled a.example leaves one.
    EXPECT_EQ(copy.enabledSiteCount(), 1);
    EXPECT_EQ(copy.id(), original.id());
}

TEST(StateValuesTest, AScheduleKeepsOnlyDaysOfTheWeekAndItsLockWords) {
    ScheduleValue schedule(Schedule::newDraft());
    // Five entries go in and two days come out: entries that name no weekday are dropped without
    // spoiling the rest.
    schedule.setDays({0, 1, 7, 8, QString("x")});
    schedule.setLock("hard");
    // An unknown word must leave the earlier lock in place; a fallback to a default would make
    // isHard false.
    schedule.setLock("firm");
    EXPECT_EQ(schedule.model().days, (std::set<Weekday>{Weekday::monday, Weekday::sunday}));
    EXPECT_TRUE(schedule.isHard());
}

TEST(StateValuesTest, TheQmlStartBuildsTheBlockFromItsWords) {
    test::CoreRig rig({test::siteList("News", {"news.example"})});
    rig.answerCommandsWith(DaemonCommandReply{BlockPlan{}, std::nullopt, std::nullopt});
    QSignalSpy finished(rig.state.get(), &AppState::commandFinished);
    const auto listID = qt_values::idText(rig.state->lists()[0].id);
    const int ticket = rig.state->startBlock({listID}, "hard", rig.state->timedDuration(45, "minutes"),
                                             qt_values::dateTime(rig.now));
    // The refused start still gets a ticket and a finished signal, so a caller waiting on it is
    // not left hanging.
    const int refused = rig.state->startBlock({listID}, "firm", rig.state->foreverDuration(), qt_values::dateTime(rig.now));
    pumpEvents();
    ASSERT_EQ(finished.count(), 2);
    std::map<int, bool> results;
    // Keyed by ticket, so the test does not depend on which start finishes first.
    for (const auto& arguments : finished) results[arguments[0].toInt()] = arguments[1].toBool();
    EXPECT_TRUE(results.at(ticket));
    EXPECT_FALSE(results.at(refused)) << "an unknown lock word sends nothing";
    ASSERT_EQ(rig.sentCount(selectors::startBlockWithBlock), 1u);
    // The command carries the list's hosts, not its id.
    const auto sent = plannedBlockFromJson(parseMessage(rig.lastArgument(selectors::startBlockWithBlock)), DateForm::number);
    EXPECT_TRUE(sent.hard);
    EXPECT_EQ(sent.durationAmount, 45);
    EXPECT_EQ(sent.hosts, std::vector<std::string>{"news.example"});
}

TEST(StateValuesTest, ConfirmingRunsTheActionOnceAndClearsTheQuestion) {
    test::CoreRig rig;
    int runs = 0;
    rig.state->setConfirmation(Confirmation("End block?", "", "End block", "Keep blocking", [&] { ++runs; }));
    EXPECT_TRUE(rig.state->isShowingDialog());
    QSignalSpy accepted(rig.state.get(), &AppState::confirmationAccepted);
    rig.state->confirm();
    // The second call finds no question left, so neither the action nor the signal comes again.
    rig.state->confirm();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_FALSE(rig.state->confirmationValue().isValid());
    EXPECT_FALSE(rig.state->isShowingDialog());
}

}  // namespace
}  // namespace kestrand
