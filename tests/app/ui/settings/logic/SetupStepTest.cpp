/*
 * Checks the static functions of SetupStep, which turn a service or filter state into a step, a
 * banner text and a yes or no for the banner. The larger tests are tables: each row pairs an input
 * with the full step expected, given as progress, state text, optional instruction and optional
 * action, and one loop feeds all rows through the same functions. Whole sentences are compared, so
 * any change of wording in SetupStep has to be made here too. The steps share no state, so rows
 * can be added or moved freely.
 */
#include "app/ui/settings/logic/SetupStep.h"

#include <gtest/gtest.h>

namespace kestrand::ui {
namespace {

using P = SetupStep::Progress;
using SK = ServiceState::Kind;
using FK = FilterState::Kind;
constexpr auto turnOn = SetupStep::Action::turnOn;
// The install folder and the support address that the expected texts below contain. Changing
// either value here means changing each sentence that spells it out.
const HelpPlaces places{"/opt/kestrand", "help@example.org"};
// Ends both the step's text and the banner when the service's saved plan is damaged, so one
// constant holds the two to the same sentence.
const std::string lastPlan =
    "While the filter runs, websites stay blocked by the last plan. App blocks do not run, and changes do not save.";
// Shared by the rows for a service that is off, failed or waiting for a password. A service that
// does not answer has an instruction of its own. The quotes and apostrophes are typographic
// characters, and a plain ASCII one would fail the comparison.
const std::string serviceHelp =
    "Turn on the service, and enter an administrator\u2019s password when your system asks. If it does not ask, run "
    "\u201csudo systemctl enable --now studio.velno.Kestrand.daemon.service\u201d in a terminal.";
// The package's polkit rule lets the person start an enabled unit; only
// enabling one asks for a password.
const std::string filterHelp =
    "Turn on the filter. If it is not enabled yet, your system asks for an administrator\u2019s password. If it does "
    "not ask, run \u201csudo systemctl enable --now studio.velno.Kestrand.filter.service\u201d in a terminal.";
constexpr auto restart = SetupStep::Action::restart;

// Covers the service's states with systemd present. A missing instruction or action must be
// nullopt, since an empty string in its place would not compare equal.
TEST(SetupStepTest, DaemonSteps) {
    struct Case {
        ServiceState service;
        SetupStep step;
        std::string banner;
    };
    // Also expected for the connected and unknown rows, where no banner shows:
    // daemonBannerMessage() returns this text there too, and showsDaemonBanner() alone decides
    // whether anybody sees it.
    const std::string offBanner = "The Kestrand background service is off. Kestrand cannot start a block.";
    // A failed service passes its own text on to both the step and the banner. A damaged one joins
    // the parts of its report with spaces and puts lastPlan at the end: "The state file is
    // broken." plus "The filter has no copy." gives both sentences and then the plan's. With
    // nullopt as the second part, that sentence drops out and leaves no double space. The damage
    // banner names neither part, so it is the same in both rows.
    const std::vector<Case> cases{
        {{SK::connected, "0.1", {}}, {P::done, "The service runs.", std::nullopt, std::nullopt}, offBanner},
        {{SK::unknown, "", {}}, {P::checking, "Kestrand is looking for the service.", std::nullopt, std::nullopt}, offBanner},
        {{SK::notInstalled, "", {}}, {P::needsAction, "The service is off.", serviceHelp, turnOn}, offBanner},
        {{SK::failed, "The unit cannot start.", {}},
         {P::needsAction, "The unit cannot start.", serviceHelp, turnOn},
         "The unit cannot start."},
        {{SK::notRunning, "", {}},
         {P::needsAction, "The service does not answer.",
          "Turn on starts the service again. If it still does not answer, restart your computer.", turnOn},
         "The background service does not answer, so Kestrand cannot show or change blocks."},
        {{SK::needsApproval, "", {}},
         {P::needsAction, "The service waits for an administrator\u2019s password.", serviceHelp, turnOn},
         "The Kestrand background service waits for an administrator\u2019s password. Kestrand cannot start a block "
         "until then."},
        {{SK::damaged, "", {"The state file is broken.", std::nullopt}},
         {P::needsAction, "The state file is broken. " + lastPlan, "Kestrand tries again every 30 seconds.", std::nullopt},
         "The Kestrand background service lost its saved plan. " + lastPlan},
        {{SK::damaged, "", {"The state file is broken.", "The filter has no copy."}},
         {P::needsAction, "The state file is broken. The filter has no copy. " + lastPlan,
          "Kestrand tries again every 30 seconds.", std::nullopt},
         "The Kestrand background service lost its saved plan. " + lastPlan},
    };
    for (const auto& c : cases) {
        // The places argument is left out here because none of these texts names the install
        // folder; the test without systemd passes it.
        EXPECT_EQ(SetupStep::daemonStep(c.service), c.step) << c.step.state;
        EXPECT_EQ(SetupStep::daemonBannerMessage(c.service), c.banner) << c.step.state;
        // Ties the banner to the step: it shows exactly when the step needs action, so a finished
        // or still checking service stays quiet.
        EXPECT_EQ(SetupStep::showsDaemonBanner(c.service), c.step.progress == P::needsAction) << c.step.state;
    }
}

// Covers the filter's states with systemd present. Unlike the service, the filter is judged by two
// inputs, its installed state and the health reported for it, and health matters only once the
// filter is on.
TEST(SetupStepTest, FilterSteps) {
    struct Case {
        const char* name;
        FilterState filter;
        FilterHealth health;
        bool serviceAnswers;
        SetupStep step;
        std::optional<std::string> banner;  // none: no banner shows
    };
    // The first rows prove the order of the two inputs. A filter that is off needs action even
    // with health enforcing, and an unknown one is still checking with that same health. From "on,
    // enforcing" down the state stays on and the health alone picks the step, except for the last
    // two rows, which differ only in whether the service answers. A row can need action and still
    // have no button, as "on, behind" does: Kestrand itself tries again, so the action is nullopt.
    const std::vector<Case> cases{
        {"unknown", {FK::unknown, ""}, FilterHealth::enforcing, true,
         {P::checking, "Kestrand is looking for the filter.", std::nullopt, std::nullopt}, std::nullopt},
        {"off, health does not count", {FK::off, ""}, FilterHealth::enforcing, true,
         {P::needsAction, "The filter is off.", filterHelp, turnOn},
         "Website blocking is off. Turn on the Kestrand filter."},
        {"off with another health", {FK::off, ""}, FilterHealth::notReachable, false,
         {P::needsAction, "The filter is off.", filterHelp, turnOn},
         "Website blocking is off. Turn on the Kestrand filter."},
        {"waiting for the password", {FK::waitingForApproval, ""}, FilterHealth::unknown, true,
         {P::needsAction, "The filter waits for an administrator\u2019s password.",
          "Turn on the filter again, and enter an administrator\u2019s password when your system asks. If it does not "
          "ask, run \u201csudo systemctl enable --now studio.velno.Kestrand.filter.service\u201d in a terminal.",
          turnOn},
         "The Kestrand filter waits for an administrator\u2019s password to block websites."},
        {"outside the install folder", {FK::needsApplicationsFolder, ""}, FilterHealth::unknown, true,
         {P::needsAction, "Your system turns on the filter only for Kestrand in its install folder, /opt/kestrand.",
          "Open Kestrand from /opt/kestrand. Then turn on the filter.", turnOn},
         "Open Kestrand from its install folder, /opt/kestrand, then turn on the filter."},
        {"failed", {FK::failed, "The unit is masked."}, FilterHealth::unknown, true,
         {P::needsAction, "The unit is masked.", "Turn on the filter again.", turnOn}, "The unit is masked."},
        {"on, enforcing", {FK::on, ""}, FilterHealth::enforcing, true,
         {P::done, "The filter blocks websites.", std::nullopt, std::nullopt}, std::nullopt},
        {"on, behind", {FK::on, ""}, FilterHealth::behind, true,
         {P::needsAction, "The filter holds an older plan, so your latest change may not apply.",
          "Kestrand tries again every 30 seconds.", std::nullopt},
         "The Kestrand filter holds an older plan. Kestrand tries again every 30 seconds."},
        {"on, waiting for the filter's copy", {FK::on, ""}, FilterHealth::waitingForCopy, true,
         {P::checking, "The filter is taking your latest plan.", std::nullopt, std::nullopt}, std::nullopt},
        {"on, held but not saved", {FK::on, ""}, FilterHealth::heldNotSaved, true,
         {P::needsAction, "The filter blocks websites by your latest plan, but it cannot save the plan.",
          "If the filter restarts, it holds an older plan until the background service sends the latest again. Free "
          "some disk space. Kestrand tries to save again every 30 seconds.",
          std::nullopt},
         "The Kestrand filter blocks by your latest plan but can\u2019t save it. Free some disk space."},
        // A start of a running unit changes nothing: the fix is a restart.
        {"on, not filtering", {FK::on, ""}, FilterHealth::notFiltering, true,
         {P::needsAction, "The filter service runs, but the filter does not filter.",
          "Restart the filter, and enter an administrator\u2019s password when your system asks. If it does not ask, "
          "run \u201csudo systemctl restart studio.velno.Kestrand.filter.service\u201d in a terminal.",
          restart},
         "Websites aren\u2019t being blocked. The Kestrand filter runs but doesn\u2019t filter."},
        {"on, not reachable", {FK::on, ""}, FilterHealth::notReachable, true,
         {P::needsAction,
          "The background service cannot reach the filter, so Kestrand cannot tell if websites are blocked.",
          "Kestrand tries again every 30 seconds. If this message stays, write to help@example.org.", std::nullopt},
         "Kestrand can\u2019t reach the filter, so it can\u2019t tell if websites are blocked."},
        {"on, unknown, service answers", {FK::on, ""}, FilterHealth::unknown, true,
         {P::checking, "Kestrand waits for the filter to report.", std::nullopt, std::nullopt}, std::nullopt},
        {"on, unknown, service silent", {FK::on, ""}, FilterHealth::unknown, false,
         {P::checking, "The filter service is enabled. Only the background service can confirm that it runs.",
          std::nullopt, std::nullopt},
         std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SetupStep::filterStep(c.filter, c.health, c.serviceAnswers, places), c.step) << c.name;
        // Whether the service answers is not passed here, so the banner cannot depend on it. The
        // two rows with unknown health both expect none.
        EXPECT_EQ(SetupStep::showsFilterBanner(c.filter, c.health, places), c.banner.has_value()) << c.name;
        // The text is compared only where a banner shows. For the other rows this test sets no
        // rule on what filterBannerMessage() returns, and the check also keeps the optional from
        // being read while empty.
        if (c.banner) {
            EXPECT_EQ(SetupStep::filterBannerMessage(c.filter, c.health, places), *c.banner) << c.name;
        }
    }
}

// Where no systemd answers, no step offers a button that cannot work, and
// each says what to run.
TEST(SetupStepTest, WithoutSystemdTheStepsSayWhatToRun) {
    // The command's path is the install folder from places followed by /libexec/kestrand-daemon,
    // so the sentence follows the folder and not a fixed location.
    const std::string startService =
        "No systemd runs on this system, so Kestrand cannot start the service. Start it as root: \u201csudo "
        "/opt/kestrand/libexec/kestrand-daemon\u201d.";
    // The last true in each state marks a system without systemd. It changes the instruction and
    // removes the action, while the state text stays: the refusing row keeps its own failure
    // sentence. A connected service is done as usual, with nothing to run.
    const struct {
        const char* name;
        ServiceState service;
        SetupStep step;
    } services[] = {
        {"silent", {SK::notRunning, "", {}, true}, {P::needsAction, "The service does not answer.", startService, std::nullopt}},
        {"refusing", {SK::failed, "The daemon does not accept this build of Kestrand.", {}, true},
         {P::needsAction, "The daemon does not accept this build of Kestrand.", startService, std::nullopt}},
        {"running", {SK::connected, "0.1", {}, true}, {P::done, "The service runs.", std::nullopt, std::nullopt}},
    };
    for (const auto& row : services) EXPECT_EQ(SetupStep::daemonStep(row.service, places), row.step) << row.name;

    // One filter state serves all rows below, on and without systemd, so only the health and the
    // service's answer vary.
    const FilterState outside{FK::on, "", true};
    // Some rows match the texts used with systemd word for word, such as enforcing and held but
    // not saved, because they name no systemd command. The others change: a filter that does not
    // filter gets no Restart button and is told to stop and start by hand, and a silent service no
    // longer leads to the claim that the filter service is enabled.
    const struct {
        const char* name;
        FilterHealth health;
        bool serviceAnswers;
        SetupStep step;
    } filters[] = {
        {"enforcing", FilterHealth::enforcing, true, {P::done, "The filter blocks websites.", std::nullopt, std::nullopt}},
        {"not filtering", FilterHealth::notFiltering, true,
         {P::needsAction, "The filter runs, but it does not filter.",
          "No systemd runs on this system, so Kestrand cannot restart the filter. Stop it and start it again as root: "
          "\u201csudo /opt/kestrand/libexec/kestrand-filter\u201d.",
          std::nullopt}},
        {"not reachable", FilterHealth::notReachable, true,
         {P::needsAction,
          "The background service cannot reach the filter, so Kestrand cannot tell if websites are blocked.",
          "No systemd runs on this system. If the filter does not run, start it as root: \u201csudo "
          "/opt/kestrand/libexec/kestrand-filter\u201d. If this message stays, write to help@example.org.",
          std::nullopt}},
        {"held but not saved", FilterHealth::heldNotSaved, true,
         {P::needsAction, "The filter blocks websites by your latest plan, but it cannot save the plan.",
          "If the filter restarts, it holds an older plan until the background service sends the latest again. Free "
          "some disk space. Kestrand tries to save again every 30 seconds.",
          std::nullopt}},
        {"no word, service silent", FilterHealth::unknown, false,
         {P::checking, "No systemd runs on this system. Only the background service can confirm that the filter runs.",
          std::nullopt, std::nullopt}},
        {"no word, service answers", FilterHealth::unknown, true,
         {P::checking, "Kestrand waits for the filter to report.", std::nullopt, std::nullopt}},
    };
    for (const auto& row : filters) {
        EXPECT_EQ(SetupStep::filterStep(outside, row.health, row.serviceAnswers, places), row.step) << row.name;
    }
}

TEST(SetupStepTest, UnreachableFilterOffersSupportOnlyWhenSet) {
    const auto step = SetupStep::filterStep({FK::on, ""}, FilterHealth::notReachable, true, {"/opt/kestrand", ""});
    EXPECT_EQ(step.instruction, "Kestrand tries again every 30 seconds.");
}

TEST(SetupStepTest, DialogTexts) {
    // The state text is a bare "x" because the titles depend on progress alone.
    const SetupStep done{P::done, "x", std::nullopt, std::nullopt};
    const SetupStep checking{P::checking, "x", std::nullopt, std::nullopt};
    const SetupStep needs{P::needsAction, "x", std::nullopt, turnOn};
    EXPECT_EQ(SetupStep::dialogTitle(done, done), "Blocking works");
    EXPECT_EQ(SetupStep::closeButtonTitle(done, done), "Done");
    // One unfinished part is enough to keep the setup title and Close, whether it is still
    // checking or needs action, and whichever of the two parts it is. Only done with done gives
    // the other pair of titles.
    for (const auto& [daemon, filter] : {std::pair{done, checking}, std::pair{needs, done}, std::pair{checking, checking}}) {
        EXPECT_EQ(SetupStep::dialogTitle(daemon, filter), "Set up blocking");
        EXPECT_EQ(SetupStep::closeButtonTitle(daemon, filter), "Close");
    }
    // The argument says whether a check is running.
    EXPECT_EQ(SetupStep::checkButtonTitle(false), "Check again");
    EXPECT_EQ(SetupStep::checkButtonTitle(true), "Checking\u2026");
    EXPECT_EQ(SetupStep::actionTitle(turnOn), "Turn on");
    EXPECT_EQ(SetupStep::actionTitle(restart), "Restart");
    // Starting an enabled part needs no password under the package's rule.
    EXPECT_EQ(SetupStep::dialogMessage(),
              "Kestrand needs two parts to block. Turn on starts a part; your system asks for an administrator\u2019s "
              "password only when a part must be enabled first.");
}

}  // namespace
}  // namespace kestrand::ui
