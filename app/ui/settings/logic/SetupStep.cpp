/*
 * Decides what the setup says about the background service and the filter, and which button, if
 * any, goes with it. daemonStep() and filterStep() map a part's state to a progress, a state text,
 * an optional instruction and an optional action; the other functions build on them. A banner
 * shows exactly when its part's step is needsAction, and the dialog counts as finished when both
 * steps are done. The message functions do not check whether a banner is due, so ask
 * showsDaemonBanner() or showsFilterBanner() first. Nothing here keeps state; results depend only
 * on the arguments.
 */
#include "app/ui/settings/logic/SetupStep.h"

#include "messages/Identifiers.h"

namespace kestrand::ui {

namespace {

using Progress = SetupStep::Progress;
using Action = SetupStep::Action;
using SK = ServiceState::Kind;
using FK = FilterState::Kind;

// Shared by the step and the banner for a damaged service, so both describe the effect in the same
// words.
constexpr const char* lastPlanSentence =
    "While the filter runs, websites stay blocked by the last plan. App blocks do not run, and changes do not save.";
constexpr const char* triesAgain = "Kestrand tries again every 30 seconds.";
constexpr const char* heldNotSavedState = "The filter blocks websites by your latest plan, but it cannot save the plan.";
constexpr const char* heldNotSavedHelp =
    "If the filter restarts, it holds an older plan until the background service sends the latest again. Free "
    "some disk space. Kestrand tries to save again every 30 seconds.";

// For desktops without an agent that asks for the password.
std::string withoutAgent(std::string_view unit) {
    // The quoted command is shown to the person, not run here. The unit name goes in as given, so
    // it has to be the name systemd knows.
    return "If it does not ask, run \u201csudo systemctl enable --now " + std::string(unit) + "\u201d in a terminal.";
}

std::string askedPassword(std::string_view what, std::string_view unit) {
    return std::string(what) + ", and enter an administrator\u2019s password when your system asks. " + withoutAgent(unit);
}

// Where no systemd answers, the person runs the programs themselves.
std::string program(const HelpPlaces& places, const char* name) {
    return "\u201csudo " + places.installFolder + "/libexec/" + name + "\u201d";
}

std::string outsideService(const HelpPlaces& places) {
    return "No systemd runs on this system, so Kestrand cannot start the service. Start it as root: " +
           program(places, "kestrand-daemon") + ".";
}

std::string supportSentence(const HelpPlaces& places) {
    // Without an address the result is empty. Otherwise it starts with a space, so callers can
    // append it straight after a full stop in both cases.
    if (places.supportAddress.empty()) return {};
    return " If this message stays, write to " + places.supportAddress + ".";
}

}  // namespace

SetupStep SetupStep::daemonStep(const ServiceState& service, const HelpPlaces& places) {
    const std::string turnOnService = askedPassword("Turn on the service", ids::daemonUnitName);
    // These three kinds read the same whoever manages the service: it runs, is still being looked
    // for, or has lost its plan. None of them offers a button in the switch below, so they need no
    // special case for a service managed outside.
    const bool answersOrWaits = service.kind == SK::connected || service.kind == SK::unknown || service.kind == SK::damaged;
    if (service.managedOutside && !answersOrWaits) {
        // Nothing the app could press would start it.
        return {Progress::needsAction, service.kind == SK::failed ? service.text : "The service does not answer.",
                outsideService(places), std::nullopt};
    }
    // The switch has no default, so a compiler that checks enum switches can point out a newly
    // added kind. The empty step after it is reached only by a value outside the enumerators.
    switch (service.kind) {
    case SK::connected: return {Progress::done, "The service runs.", std::nullopt, std::nullopt};
    case SK::unknown: return {Progress::checking, "Kestrand is looking for the service.", std::nullopt, std::nullopt};
    case SK::notInstalled: return {Progress::needsAction, "The service is off.", turnOnService, Action::turnOn};
    case SK::failed: return {Progress::needsAction, service.text, turnOnService, Action::turnOn};
    case SK::notRunning:
        return {Progress::needsAction, "The service does not answer.",
                "Turn on starts the service again. If it still does not answer, restart your computer.", Action::turnOn};
    case SK::needsApproval:
        return {Progress::needsAction, "The service waits for an administrator\u2019s password.", turnOnService,
                Action::turnOn};
    case SK::damaged:
        // The state names the damage and adds what still works meanwhile. There is no action,
        // because the instruction tells the person that Kestrand retries by itself.
        return {Progress::needsAction, damageSentence(service.damage, lastPlanSentence), triesAgain, std::nullopt};
    }
    return {};
}

SetupStep SetupStep::filterStep(const FilterState& filter, FilterHealth health, bool serviceAnswers,
                                const HelpPlaces& places) {
    const std::string turnOnFilter =
        "Turn on the filter. If it is not enabled yet, your system asks for an administrator\u2019s password. " +
        withoutAgent(ids::filterUnitName);
    // The app cannot restart a filter that systemd does not run, so some healths need other words
    // and no button. With notFiltering, this block returns the command to run as root; the general
    // switch further down would return Action::restart. Healths that break out of this switch read
    // the same as under systemd.
    if (filter.managedOutside && filter.kind == FK::on) {
        const std::string filterProgram = program(places, "kestrand-filter");
        switch (health) {
        case FilterHealth::notFiltering:
            return {Progress::needsAction, "The filter runs, but it does not filter.",
                    "No systemd runs on this system, so Kestrand cannot restart the filter. Stop it and start it "
                    "again as root: " + filterProgram + ".",
                    std::nullopt};
        case FilterHealth::notReachable:
            return {Progress::needsAction,
                    "The background service cannot reach the filter, so Kestrand cannot tell if websites are blocked.",
                    "No systemd runs on this system. If the filter does not run, start it as root: " + filterProgram +
                        "." + supportSentence(places),
                    std::nullopt};
        case FilterHealth::unknown:
            // With the service answering, unknown health falls through to the general text about
            // waiting for a report. Without it, nobody can confirm the filter, and the general
            // text would speak of an enabled filter service.
            if (!serviceAnswers) {
                return {Progress::checking,
                        "No systemd runs on this system. Only the background service can confirm that the filter runs.",
                        std::nullopt, std::nullopt};
            }
            break;
        case FilterHealth::enforcing:
        case FilterHealth::behind:
        case FilterHealth::heldNotSaved:
        case FilterHealth::waitingForCopy: break;
        }
    }
    // Health counts only for a filter that is on, as the other kinds return from this switch. A
    // filter that is off while the last health was enforcing therefore still reads as off and
    // offers turnOn.
    switch (filter.kind) {
    case FK::unknown: return {Progress::checking, "Kestrand is looking for the filter.", std::nullopt, std::nullopt};
    case FK::off: return {Progress::needsAction, "The filter is off.", turnOnFilter, Action::turnOn};
    case FK::waitingForApproval:
        return {Progress::needsAction, "The filter waits for an administrator\u2019s password.",
                askedPassword("Turn on the filter again", ids::filterUnitName), Action::turnOn};
    case FK::needsApplicationsFolder:
        // The action stays although the app has to be opened from another place first; the
        // instruction gives the order of the two steps.
        return {Progress::needsAction,
                "Your system turns on the filter only for Kestrand in its install folder, " + places.installFolder + ".",
                "Open Kestrand from " + places.installFolder + ". Then turn on the filter.", Action::turnOn};
    case FK::failed: return {Progress::needsAction, filter.text, "Turn on the filter again.", Action::turnOn};
    case FK::on: break;
    }
    switch (health) {
    case FilterHealth::enforcing: return {Progress::done, "The filter blocks websites.", std::nullopt, std::nullopt};
    // Websites are blocked here, yet the step is needsAction because a restart would bring back an
    // older plan. It has no button, since the remedy is to free disk space. It also keeps
    // bothDone() false and the banner up.
    case FilterHealth::heldNotSaved: return {Progress::needsAction, heldNotSavedState, heldNotSavedHelp, std::nullopt};
    case FilterHealth::behind:
        return {Progress::needsAction, "The filter holds an older plan, so your latest change may not apply.",
                triesAgain, std::nullopt};
    case FilterHealth::notFiltering:
        // A start of a running unit changes nothing; a restart may. The
        // package's polkit rule leaves restarts to an administrator.
        return {Progress::needsAction, "The filter service runs, but the filter does not filter.",
                "Restart the filter, and enter an administrator\u2019s password when your system asks. If it does not "
                "ask, run \u201csudo systemctl restart " + std::string(ids::filterUnitName) + "\u201d in a terminal.",
                Action::restart};
    case FilterHealth::notReachable:
        return {Progress::needsAction,
                "The background service cannot reach the filter, so Kestrand cannot tell if websites are blocked.",
                triesAgain + supportSentence(places), std::nullopt};
    // A plan on its way is checking, not needsAction, so the banner stays hidden while the filter
    // takes it.
    case FilterHealth::waitingForCopy:
        return {Progress::checking, "The filter is taking your latest plan.", std::nullopt, std::nullopt};
    case FilterHealth::unknown:
        // Both answers are checking without an action; only the wording depends on
        // `serviceAnswers`. That is why the banner can pass true without changing whether it
        // shows.
        if (serviceAnswers) return {Progress::checking, "Kestrand waits for the filter to report.", std::nullopt, std::nullopt};
        return {Progress::checking,
                "The filter service is enabled. Only the background service can confirm that it runs.", std::nullopt,
                std::nullopt};
    }
    return {};
}

// Connected and unknown share the closing sentence with notInstalled, but their steps are never
// needsAction, so showsDaemonBanner() is false for them. When a banner is due, that sentence is
// left for notInstalled.
std::string SetupStep::daemonBannerMessage(const ServiceState& service) {
    switch (service.kind) {
    case SK::notRunning: return "The background service does not answer, so Kestrand cannot show or change blocks.";
    case SK::needsApproval:
        return "The Kestrand background service waits for an administrator\u2019s password. Kestrand cannot start a "
               "block until then.";
    case SK::damaged: return std::string("The Kestrand background service lost its saved plan. ") + lastPlanSentence;
    case SK::failed: return service.text;
    case SK::connected:
    case SK::unknown:
    case SK::notInstalled: break;
    }
    return "The Kestrand background service is off. Kestrand cannot start a block.";
}

std::string SetupStep::filterBannerMessage(const FilterState& filter, FilterHealth health, const HelpPlaces& places) {
    switch (filter.kind) {
    case FK::waitingForApproval:
        return "The Kestrand filter waits for an administrator\u2019s password to block websites.";
    case FK::needsApplicationsFolder:
        return "Open Kestrand from its install folder, " + places.installFolder + ", then turn on the filter.";
    case FK::failed: return filter.text;
    case FK::on:
        if (health == FilterHealth::behind) {
            return "The Kestrand filter holds an older plan. Kestrand tries again every 30 seconds.";
        }
        if (health == FilterHealth::notReachable) {
            return "Kestrand can\u2019t reach the filter, so it can\u2019t tell if websites are blocked.";
        }
        if (health == FilterHealth::heldNotSaved) {
            return "The Kestrand filter blocks by your latest plan but can\u2019t save it. Free some disk space.";
        }
        // Left for notFiltering when the banner is due: enforcing is done, while waitingForCopy
        // and unknown are checking. A new health that needs action must get its own test above, or
        // it would be announced as not blocking.
        return "Websites aren\u2019t being blocked. The Kestrand filter runs but doesn\u2019t filter.";
    case FK::off:
    case FK::unknown: break;
    }
    // FK::unknown lands here too, but its step is checking, so no banner shows this text for it.
    return "Website blocking is off. Turn on the Kestrand filter.";
}

bool SetupStep::showsDaemonBanner(const ServiceState& service, const HelpPlaces& places) {
    return daemonStep(service, places).progress == Progress::needsAction;
}

bool SetupStep::showsFilterBanner(const FilterState& filter, FilterHealth health, const HelpPlaces& places) {
    // Passing true stands for a service that answers, the same assumption filterBannerStep() makes
    // in SetupModel.
    return filterStep(filter, health, true, places).progress == Progress::needsAction;
}

bool SetupStep::bothDone(const SetupStep& daemon, const SetupStep& filter) {
    // The service is done only when connected, and the filter only when it is on and enforcing. A
    // pair of connected and waitingForCopy is not finished, so the title stays "Set up blocking"
    // and the button "Close".
    return daemon.progress == Progress::done && filter.progress == Progress::done;
}

std::string SetupStep::dialogTitle(const SetupStep& daemon, const SetupStep& filter) {
    return bothDone(daemon, filter) ? "Blocking works" : "Set up blocking";
}

std::string SetupStep::dialogMessage() {
    return "Kestrand needs two parts to block. Turn on starts a part; your system asks for an administrator\u2019s "
           "password only when a part must be enabled first.";
}

std::string SetupStep::closeButtonTitle(const SetupStep& daemon, const SetupStep& filter) {
    // Uses the same test as dialogTitle(), so given the same steps the button and the title change
    // together.
    return bothDone(daemon, filter) ? "Done" : "Close";
}

}  // namespace kestrand::ui
