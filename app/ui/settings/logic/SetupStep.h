#pragma once
// One line of the setup: how far one part of blocking (the background
// service or the filter) is, a sentence on its state, what the user should
// do and the button it offers; with the banner messages of the status strip
// and the setup dialog's texts. There is no settings pane to open on this
// system: "Turn on" enables a part (for which the system asks for an
// administrator's password) unless it is enabled, and starts it (which the
// package's polkit rule allows without one); "Restart" restarts a filter
// that runs but does not filter (an administrator's password). Where no
// systemd answers, the parts run outside the app: the steps say what to run
// and offer no button.

#include <optional>
#include <string>

#include "app/ui/settings/logic/PartStatus.h"
#include "messages/FilterHealth.h"

namespace kestrand::ui {

struct SetupStep {
    enum class Progress { checking, done, needsAction };
    // turnOn: the service's install or the filter's activation; restart:
    // the filter unit's restart.
    enum class Action { turnOn, restart };

    Progress progress = Progress::checking;
    std::string state;
    std::optional<std::string> instruction;
    std::optional<Action> action;

    friend bool operator==(const SetupStep&, const SetupStep&) = default;

    static std::string actionTitle(Action action) { return action == Action::restart ? "Restart" : "Turn on"; }
    static std::string actionWord(Action action) { return action == Action::restart ? "restart" : "turnOn"; }

    // `places` names the programs to run where no systemd answers.
    static SetupStep daemonStep(const ServiceState& service, const HelpPlaces& places = {});
    // The health counts only while the filter is on; `serviceAnswers` only
    // for the health unknown.
    static SetupStep filterStep(const FilterState& filter, FilterHealth health, bool serviceAnswers,
                                const HelpPlaces& places);

    // The status strip's messages, shown only while the step needs action.
    static std::string daemonBannerMessage(const ServiceState& service);
    static std::string filterBannerMessage(const FilterState& filter, FilterHealth health, const HelpPlaces& places);
    // A banner shows while its step needs action; the filter's banner takes
    // the service as answering.
    static bool showsDaemonBanner(const ServiceState& service, const HelpPlaces& places = {});
    static bool showsFilterBanner(const FilterState& filter, FilterHealth health, const HelpPlaces& places);

    // The setup dialog.
    static std::string dialogTitle(const SetupStep& daemon, const SetupStep& filter);
    static std::string dialogMessage();
    static bool bothDone(const SetupStep& daemon, const SetupStep& filter);
    static std::string checkButtonTitle(bool isChecking) { return isChecking ? "Checking\u2026" : "Check again"; }
    static std::string closeButtonTitle(const SetupStep& daemon, const SetupStep& filter);
};

}  // namespace kestrand::ui
