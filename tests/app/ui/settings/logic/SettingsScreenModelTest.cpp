/*
 * Drives the settings screen's model against recorded services and a clock that the test moves by
 * hand. The model reads the services when a property is asked for, turns their state into texts
 * and maps for the view, and passes clicks back as commands. The changed signal tells the view to
 * read again. Release actions run one at a time, and start and finish pass through a question
 * first.
 */
#include "app/ui/settings/logic/SettingsScreenModel.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "FakeSettingsServices.h"

namespace kestrand::ui {
namespace {

using Action = HardLockRelease::Action;
using testing::FakeSettingsServices;

// The model gets no time zone, so the calendar's shared zone source is pinned to Berlin for the
// test. TearDown clears it again, or the setting would reach later tests in the same process.
class SettingsScreenModelTest : public ::testing::Test {
protected:
    void SetUp() override { Calendar::setZoneSource([] { return std::string("Europe/Berlin"); }); }
    void TearDown() override { Calendar::setZoneSource({}); }

    // Names its zone itself, because now is initialised with it before SetUp has run.
    Date at(int day, int hour) const { return Calendar::inZone("Europe/Berlin").date(2026, 12, day, hour, 0).value(); }

    // The order of these three members matters: the model takes the services and reads now through
    // the lambda, so both must be built before it and destroyed after it.
    FakeSettingsServices services;
    Date now = at(14, 12);
    SettingsScreenModel model{services, [this] { return now; }, "en_US"};
};

TEST_F(SettingsScreenModelTest, ProtectionCardFollowsTheServices) {
    EXPECT_EQ(model.headerTitle(), "Blocking works");
    EXPECT_FALSE(model.alerting());
    EXPECT_EQ(model.circle(), "success");
    EXPECT_EQ(model.filterRow()["tone"].toString(), "ok");
    EXPECT_FALSE(model.filterRow()["fix"].toBool());

    services.filterState = {FilterState::Kind::off, ""};
    services.serviceState = {ServiceState::Kind::needsApproval, "", {}};
    services.level = ProtectionLevel::notWorking;
    // The spy is attached before reload(), so it sees the signal; a reload with three changed
    // fields still announces itself once.
    QSignalSpy changed(&model, &SettingsScreenModel::changed);
    model.reload();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.headerTitle(), "Blocking isn\u2019t working");
    EXPECT_TRUE(model.alerting());
    EXPECT_EQ(model.circle(), "accent");
    EXPECT_EQ(model.filterRow()["badge"].toString(), "Off");
    EXPECT_TRUE(model.filterRow()["fix"].toBool());
    EXPECT_EQ(model.serviceRow()["badge"].toString(), "Needs approval");
    model.fixFilter();
    model.fixService();
    EXPECT_EQ(services.calls, (std::vector<std::string>{"turnOnFilter", "showSetup"}));

    // A filter that runs but does not filter is restarted.
    services.calls.clear();
    services.filterState = {FilterState::Kind::on, ""};
    services.health = FilterHealth::notFiltering;
    services.serviceState = {ServiceState::Kind::connected, "0.1", {}};
    // No reload comes before this call: the model picks the command from the services' present
    // state, not from the row it showed earlier.
    model.fixFilter();
    EXPECT_EQ(services.calls, std::vector<std::string>{"restartFilter"});

    // A row without a Fix does nothing when asked to fix.
    services.calls.clear();
    services.filterState = {FilterState::Kind::on, ""};
    services.health = FilterHealth::behind;
    services.serviceState = {ServiceState::Kind::damaged, "", {"Broken.", std::nullopt}};
    model.fixFilter();
    model.fixService();
    EXPECT_TRUE(services.calls.empty());
}

// While the filter's command waits for its answer, Fix shows as busy and a
// second click sends nothing.
TEST_F(SettingsScreenModelTest, FixWaitsForTheFiltersAnswer) {
    services.filterState = {FilterState::Kind::off, ""};
    services.level = ProtectionLevel::notWorking;
    EXPECT_FALSE(model.filterRow()["busy"].toBool());
    model.fixFilter();
    // The test raises the flag itself, playing the part of a command that is still waiting.
    services.filterIsBusy = true;
    EXPECT_TRUE(model.filterRow()["busy"].toBool());
    model.fixFilter();
    EXPECT_EQ(services.calls, std::vector<std::string>{"turnOnFilter"});
    // The filter is still off, so once the flag falls the same command may be sent again.
    services.filterIsBusy = false;
    model.fixFilter();
    EXPECT_EQ(services.calls, (std::vector<std::string>{"turnOnFilter", "turnOnFilter"}));
}

TEST_F(SettingsScreenModelTest, HardLocksSectionFollowsTheMinute) {
    EXPECT_FALSE(model.showsHardLocks());
    services.longLockUntil = at(21, 12).adding(60);  // 7 days and a minute ahead
    EXPECT_TRUE(model.showsHardLocks());
    // Two minutes on, the lock has 7 days minus one minute left, which is no longer more than 7
    // days.
    now = at(14, 12).adding(120);
    model.tick();
    EXPECT_FALSE(model.showsHardLocks()) << "no longer past 7 days at the next minute";
    services.request = HardLockRelease{at(14, 9), 1};
    EXPECT_TRUE(model.showsHardLocks()) << "an open request keeps the section";
    const QVariantMap card = model.release();
    EXPECT_EQ(card["statusLine"].toString(), "Day 1 of 7 is confirmed");
    EXPECT_EQ(card["confirmed"].toInt(), 1);
    EXPECT_EQ(card["ringed"].toInt(), 0);
    EXPECT_EQ(card["dotsLabel"].toString(), "1 of 7 days confirmed");
    ASSERT_EQ(card["buttons"].toList().size(), 1);
    EXPECT_EQ(card["buttons"].toList()[0].toMap()["action"].toString(), "cancel");

    // This is 23 hours after the start on the 14th at 09:00. The new date makes it day 2, not a
    // full 24 hours.
    now = at(15, 8);
    model.tick();
    EXPECT_EQ(model.release()["statusLine"].toString(), "Day 2 of 7") << "the next day asks for day 2";
    EXPECT_EQ(model.release()["ringed"].toInt(), 2);
}

TEST_F(SettingsScreenModelTest, StartAndFinishAskFirstOthersGoAtOnce) {
    model.act("start");
    ASSERT_TRUE(services.question);
    EXPECT_EQ(services.question->title, "Start the 7 days?");
    EXPECT_TRUE(services.releaseActions.empty()) << "\"Keep hard locks\" leaves everything as it was";
    // Running the stored action is the user's yes; until then nothing was sent.
    services.questionAction();
    EXPECT_EQ(services.releaseActions, std::vector<Action>{Action::start});

    // The recorded question stays until it is cleared, so without this the check for no question
    // would find the old one.
    services.question.reset();
    model.act("confirm");
    model.act("cancel");
    EXPECT_FALSE(services.question);
    EXPECT_EQ(services.releaseActions, (std::vector<Action>{Action::start, Action::confirm, Action::cancel}));

    model.act("finish");
    ASSERT_TRUE(services.question);
    EXPECT_EQ(services.question->title, "Cancel all hard locks?");
    services.questionAction();
    EXPECT_EQ(services.releaseActions.back(), Action::finish);

    const auto sent = services.releaseActions.size();
    // Both words leave the count unchanged; the match is case-sensitive, so "Finish" is not
    // "finish".
    model.act("debugSkipToEnd");
    model.act("Finish");
    EXPECT_EQ(services.releaseActions.size(), sent) << "debug and unknown words are never sent";
}

TEST_F(SettingsScreenModelTest, OneReleaseCommandAtATime) {
    services.holdReleaseReplies = true;
    services.request = HardLockRelease{at(13, 9), 1};  // day 2 waits for its confirmation
    QSignalSpy changed(&model, &SettingsScreenModel::changed);
    EXPECT_FALSE(model.releaseBusy());
    model.act("confirm");
    EXPECT_TRUE(model.releaseBusy());
    EXPECT_GE(changed.count(), 1) << "the card learns that its buttons wait";
    // A second press, on the same or on the other button, sends nothing.
    model.act("confirm");
    model.act("cancel");
    model.act("start");
    EXPECT_EQ(services.releaseActions, std::vector<Action>{Action::confirm});
    EXPECT_FALSE(services.question) << "no question while a command runs";

    // A question answered while a command runs sends nothing either.
    services.holdReleaseReplies = false;
    // Runs the held reply of the confirm command, which ends the busy state. The list is then
    // cleared so that front() is the next command's reply.
    services.pendingReleases.front()();
    services.pendingReleases.clear();
    EXPECT_FALSE(model.releaseBusy());
    services.holdReleaseReplies = true;
    // The finish question is opened while nothing runs, then cancel overtakes it. The busy check
    // must therefore happen again when the question is answered, not just when the button is
    // pressed.
    model.act("finish");
    ASSERT_TRUE(services.question);
    model.act("cancel");
    EXPECT_TRUE(model.releaseBusy());
    services.questionAction();
    EXPECT_EQ(services.releaseActions, (std::vector<Action>{Action::confirm, Action::cancel}));

    // The answer frees the buttons for the next press.
    services.pendingReleases.front()();
    EXPECT_FALSE(model.releaseBusy());
    // The third action after confirm and cancel. The blocked finish was dropped, not queued, or it
    // would be counted here too.
    model.act("cancel");
    EXPECT_EQ(services.releaseActions.size(), 3u);
}

TEST_F(SettingsScreenModelTest, ReleaseFailureShowsOnTheCard) {
    services.failure = "No hard lock lasts longer than 7 days.";
    EXPECT_EQ(model.release()["failure"].toString(), "No hard lock lasts longer than 7 days.");
    services.failure.reset();
    // A missing failure reads as an empty string, so the view needs no separate check for it.
    EXPECT_TRUE(model.release()["failure"].toString().isEmpty());
}

TEST_F(SettingsScreenModelTest, GeneralAndUpdatesCards) {
    services.infoText = R"({"CFBundleShortVersionString": "0.1", "CFBundleVersion": "8"})";
    EXPECT_EQ(model.versionText(), "0.1 (8)");
    EXPECT_EQ(model.lastCheckText(), "Not checked yet");
    services.lastCheck = now.adding(-300);
    EXPECT_EQ(model.lastCheckText(), "Last checked 5 minutes ago");
    EXPECT_TRUE(model.loginItemDetail().isEmpty());
    services.loginFailure = "The autostart folder is read-only.";
    EXPECT_EQ(model.loginItemDetail(), "Kestrand did not change the login item. The autostart folder is read-only.");
    services.notifyAllowed = false;
    // Notifications are on by default here, so forbidding them on the desktop is enough to bring
    // up the warning.
    EXPECT_FALSE(model.notificationsDetail().isEmpty());
    services.notify = false;
    EXPECT_TRUE(model.notificationsDetail().isEmpty()) << "the warning shows only while the switch is on";
    EXPECT_EQ(model.updatesNote(), "Your system\u2019s package manager updates Kestrand.");
    model.setLoginItemOn(true);
    model.setNotificationsOn(true);
    model.setAutomaticChecks(false);
    // The setters pass the new value straight on, one command for each switch and in the order of
    // the clicks.
    EXPECT_EQ(services.calls, (std::vector<std::string>{"loginOn", "notifyOn", "checksOff"}));
}

}  // namespace
}  // namespace kestrand::ui
