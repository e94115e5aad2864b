#pragma once
// The states of the two parts that blocking needs, as the settings and
// setup texts take them: the background service as the app's client sees
// it, and the filter as its installer sees it. The app core keeps the live
// values; these are their plain forms, so the texts stay pure.

#include <string>

#include "messages/DaemonDamage.h"

namespace kestrand::ui {

struct ServiceState {
    enum class Kind { connected, damaged, failed, unknown, notInstalled, notRunning, needsApproval };
    Kind kind = Kind::unknown;
    std::string text;     // connected: the version; failed: the sentence shown
    DaemonDamage damage;  // damaged
    // No service manager answers: whoever runs the service runs it outside
    // the app, which cannot start it.
    bool managedOutside = false;
    // Why the plan in force is not on disk (the service's status says);
    // empty while it is.
    std::string saveProblem = {};

    // Whether the service answers: connected, or no answer yet.
    bool answers() const { return kind == Kind::connected || kind == Kind::unknown; }
    friend bool operator==(const ServiceState&, const ServiceState&) = default;
};

struct FilterState {
    enum class Kind { failed, unknown, off, waitingForApproval, needsApplicationsFolder, on };
    Kind kind = Kind::unknown;
    std::string text;  // failed: the sentence shown
    // No service manager answers: the filter is `on` for the app, and only
    // the service's filter health tells whether it filters.
    bool managedOutside = false;
    friend bool operator==(const FilterState&, const FilterState&) = default;
};

// Where the texts send the user on this system: the install prefix that
// plays the app's home (the filter turns on only for the app that runs from
// it: the prefix that check compares with, which also holds the service's
// and the filter's programs) and the support address, which is a setting
// with no built-in value.
struct HelpPlaces {
    std::string installFolder;
    std::string supportAddress;  // empty: no text offers it
};

// "<reason> <recoveryProblem> <sentence>", joined by single blanks.
std::string damageSentence(const DaemonDamage& damage, const std::string& sentence);

}  // namespace kestrand::ui
