#pragma once
// One line of the setup: how far one part of blocking (the background
// service or the filter) is, a sentence on its state, what the user should
// do and the button it offers; with the banner messages of the status strip
// and the setup dialog's texts. Every text that speaks of approval says that
// the system asks for an administrator's password; there is no settings pane
// to open on this system, so each action turns the part on.

#include <optional>
#include <string>

#include "app/ui/settings/logic/PartStatus.h"
#include "messages/FilterHealth.h"

namespace kestrand::ui {

struct SetupStep {
    enum class Progress { checking, done, needsAction };
    // Turns the part on: the service's install or the filter's activation,
    // each of which lets the system ask for an administrator's password.
    enum class Action { turnOn };

    Progress progress = Progress::checking;
    std::string state;
    std::optional<std::string> instruction;
    std::optional<Action> action;

    friend bool operator==(const SetupStep&, const SetupStep&) = default;

    static std::string actionTitle(Action) { return "Turn on"; }

    static SetupStep daemonStep(const ServiceState& service);
    // The health counts only while the filter is on; `serviceAnswers` only
    // for the health unknown.
    static SetupStep filterStep(const FilterState& filter, FilterHealth health, bool serviceAnswers,
                                const HelpPlaces& places);

    // The status strip's messages, shown only while the step needs action.
    static std::string daemonBannerMessage(const ServiceState& service);
    static std::string filterBannerMessage(const FilterState& filter, FilterHealth health, const HelpPlaces& places);
    // A banner shows while its step needs action; the filter's banner takes
    // the service as answering.
    static bool showsDaemonBanner(const ServiceState& service);
    static bool showsFilterBanner(const FilterState& filter, FilterHealth health, const HelpPlaces& places);

    // The setup dialog.
    static std::string dialogTitle(const SetupStep& daemon, const SetupStep& filter);
    static std::string dialogMessage();
    static bool bothDone(const SetupStep& daemon, const SetupStep& filter);
    static std::string checkButtonTitle(bool isChecking) { return isChecking ? "Checking\u2026" : "Check again"; }
    static std::string closeButtonTitle(const SetupStep& daemon, const SetupStep& filter);
};

}  // namespace kestrand::ui
