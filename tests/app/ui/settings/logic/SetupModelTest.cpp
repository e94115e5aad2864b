/*
 * Runs a SetupModel against a fake whose fields hold the state of the background service and the
 * filter, then checks the texts, banners and buttons that the model derives from them. Fields
 * filled before the model is built count at once; after a later change of state the tests call
 * reload() or answer a pending check before they look again. The busy flags need neither. Commands
 * go the other way: the perform methods leave names in calls, in order, so a test can tell a
 * button that sent something from one that stayed silent.
 */
#include "app/ui/settings/logic/SetupModel.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "FakeSettingsServices.h"

namespace kestrand::ui {
namespace {

using testing::FakeSettingsServices;

TEST(SetupModelTest, BannersShowOnlyWhileAPartNeedsAction) {
    FakeSettingsServices services;
    SetupModel setup(services);
    EXPECT_FALSE(setup.showsDaemonBanner());
    EXPECT_FALSE(setup.showsFilterBanner());
    EXPECT_EQ(setup.dialogTitle(), "Blocking works");
    EXPECT_EQ(setup.closeTitle(), "Done");

    services.serviceState = {ServiceState::Kind::notInstalled, "", {}};
    // The filter is on but cannot be reached, so its banner has something to report and no command
    // to offer. That is why performFilter() below adds nothing to calls.
    services.filterState = {FilterState::Kind::on, ""};
    services.health = FilterHealth::notReachable;
    setup.reload();
    EXPECT_TRUE(setup.showsDaemonBanner());
    EXPECT_EQ(setup.daemonBannerMessage(), "The Kestrand background service is off. Kestrand cannot start a block.");
    EXPECT_EQ(setup.daemonStep()["actionTitle"].toString(), "Turn on");
    EXPECT_TRUE(setup.showsFilterBanner());
    EXPECT_TRUE(setup.filterBannerStep()["actionTitle"].toString().isEmpty()) << "only Details for an unreachable filter";
    EXPECT_EQ(setup.dialogTitle(), "Set up blocking");
    EXPECT_EQ(setup.closeTitle(), "Close");

    setup.performDaemon();
    setup.performFilter();  // no action: nothing happens
    EXPECT_EQ(services.calls, std::vector<std::string>{"installService"});
}

// A part whose command waits for its answer shows its step busy, and its
// button, banner or step, sends nothing more until the answer.
TEST(SetupModelTest, APartsCommandWaitsForItsAnswer) {
    struct Case {
        const char* name;
        FilterHealth health;
        const char* call;
    };
    // The two cases lead to different commands, turnOnFilter for a filter that is off and
    // restartFilter for one that is on without filtering, and waiting must hold for both.
    for (const Case& c : {Case{"off", FilterHealth::unknown, "turnOnFilter"},
                          Case{"not filtering", FilterHealth::notFiltering, "restartFilter"}}) {
        SCOPED_TRACE(c.name);
        FakeSettingsServices services;
        services.serviceState = {ServiceState::Kind::notInstalled, "", {}};
        services.filterState = {c.health == FilterHealth::notFiltering ? FilterState::Kind::on : FilterState::Kind::off, ""};
        services.health = c.health;
        SetupModel setup(services);
        EXPECT_FALSE(setup.daemonStep()["busy"].toBool());
        EXPECT_FALSE(setup.filterStep()["busy"].toBool());
        setup.performDaemon();
        setup.performFilter();
        // The flags go up only after the first two commands, so those are sent and the next three
        // are not: calls stays at two entries. No reload() comes between, so the steps must read
        // the flags when asked.
        services.serviceIsBusy = true;
        services.filterIsBusy = true;
        EXPECT_TRUE(setup.daemonStep()["busy"].toBool());
        EXPECT_TRUE(setup.filterStep()["busy"].toBool());
        EXPECT_TRUE(setup.filterBannerStep()["busy"].toBool());
        setup.performDaemon();
        setup.performFilter();
        setup.performFilterBanner();
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(services.calls, (std::vector<std::string>{"installService", c.call}));
        services.serviceIsBusy = false;
        services.filterIsBusy = false;
        // With the flags down the banner's button works again and sends the same command as the
        // step's button, which makes the third entry.
        setup.performFilterBanner();
        EXPECT_EQ(services.calls.back(), c.call);
        EXPECT_EQ(services.calls.size(), 3U);
    }
}

TEST(SetupModelTest, AFilterThatRunsButDoesNotFilterIsRestartedAndOutsideSystemdNothingIsOffered) {
    FakeSettingsServices services;
    services.filterState = {FilterState::Kind::on, ""};
    services.health = FilterHealth::notFiltering;
    SetupModel setup(services);
    EXPECT_EQ(setup.filterStep()["actionTitle"].toString(), "Restart");
    EXPECT_EQ(setup.filterBannerStep()["action"].toString(), "restart");
    setup.performFilter();
    setup.performFilterBanner();
    EXPECT_EQ(services.calls, (std::vector<std::string>{"restartFilter", "restartFilter"}));

    // Emptying calls first lets the last check count only what is sent outside systemd, which the
    // final true in both states stands for. The service still needs action there, so its banner
    // stays while its button goes.
    services.calls.clear();
    services.filterState = {FilterState::Kind::on, "", true};
    services.serviceState = {ServiceState::Kind::notRunning, "", {}, true};
    setup.reload();
    EXPECT_TRUE(setup.filterStep()["actionTitle"].toString().isEmpty());
    EXPECT_TRUE(setup.daemonStep()["actionTitle"].toString().isEmpty());
    EXPECT_TRUE(setup.showsDaemonBanner());
    setup.performFilter();
    setup.performDaemon();
    EXPECT_TRUE(services.calls.empty());
}

TEST(SetupModelTest, FilterStepInTheDialogKnowsWhetherTheServiceAnswers) {
    FakeSettingsServices services;
    services.serviceState = {ServiceState::Kind::notRunning, "", {}};
    services.health = FilterHealth::unknown;
    SetupModel setup(services);
    EXPECT_EQ(setup.filterStep()["state"].toString(),
              "The filter service is enabled. Only the background service can confirm that it runs.");
    // The banner's step words the same filter as if the service answered, unlike the dialog's step
    // above. Both are only waiting, so no banner shows.
    EXPECT_EQ(setup.filterBannerStep()["state"].toString(), "Kestrand waits for the filter to report.");
    EXPECT_FALSE(setup.showsFilterBanner());
}

TEST(SetupModelTest, OneCheckAtATime) {
    FakeSettingsServices services;
    services.serviceState = {ServiceState::Kind::notInstalled, "", {}};
    SetupModel setup(services);
    QSignalSpy changed(&setup, &SetupModel::changed);
    EXPECT_EQ(setup.checkTitle(), "Check again");
    // The second call must be dropped while the first still waits. One pending callback and two
    // changed signals in all fit one start and one answer.
    setup.checkAgain();
    setup.checkAgain();
    EXPECT_TRUE(setup.isChecking());
    EXPECT_EQ(setup.checkTitle(), "Checking\u2026");
    EXPECT_EQ(services.pendingChecks.size(), 1u);
    // The new state must be in place before the callback runs, because the answer makes the model
    // take it over without a reload().
    services.serviceState = {ServiceState::Kind::connected, "0.1", {}};
    services.pendingChecks.front()();
    EXPECT_FALSE(setup.isChecking());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(setup.dialogTitle(), "Blocking works");
    EXPECT_TRUE(setup.bothDone());
}

}  // namespace
}  // namespace kestrand::ui
