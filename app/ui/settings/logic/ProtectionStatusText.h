#pragma once
// The protection status card: its header by the overall protection level,
// and one row each for the filter and the background service with a badge,
// a message and the Fix it offers. On this system a Fix never opens a
// settings pane: it turns the filter on, restarts a filter that runs but
// does not filter (the system asks for an administrator's password), or
// shows the setup. Where no systemd answers, the rows say what to run.

#include <string>

#include "app/ui/settings/logic/PartStatus.h"
#include "messages/FilterHealth.h"

namespace kestrand::ui {

// The app core's summary, in its case order; from notWorking on, the
// levels need the user's attention.
enum class ProtectionLevel { working, checking, notWorking, planLost, filterBehind, filterUnreachable };

struct StatusBadge {
    enum class Tone { ok, alert, neutral };
    std::string title;
    Tone tone = Tone::neutral;
    friend bool operator==(const StatusBadge&, const StatusBadge&) = default;
};

struct StatusRowText {
    enum class Fix { none, turnOnFilter, showSetup, restartFilter };
    StatusBadge badge;
    std::string message;
    Fix fix = Fix::none;
    friend bool operator==(const StatusRowText&, const StatusRowText&) = default;
};

struct ProtectionHeader {
    enum class Circle { accent, tertiary, success };
    std::string title;
    std::string text;
    bool alerting = false;
    Circle circle = Circle::tertiary;
    friend bool operator==(const ProtectionHeader&, const ProtectionHeader&) = default;
};

struct ProtectionStatusText {
    static bool isAlerting(ProtectionLevel level) { return level >= ProtectionLevel::notWorking; }
    static ProtectionHeader header(ProtectionLevel level);
    static StatusRowText filterRow(const FilterState& filter, FilterHealth health, const ServiceState& service,
                                   const HelpPlaces& places);
    static StatusRowText serviceRow(const ServiceState& service);
};

}  // namespace kestrand::ui
