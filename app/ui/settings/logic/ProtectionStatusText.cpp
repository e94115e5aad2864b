/*
 * Maps the protection level and the states of filter and service to fixed texts, badges and Fix
 * choices, without side effects. The header depends on the level alone. The filter row looks first
 * at the installer's state and, only when that is on, at the health the service reports; if the
 * health is unknown, the service's own state decides the wording. The service row depends on the
 * service alone.
 */
#include "app/ui/settings/logic/ProtectionStatusText.h"

#include "messages/Identifiers.h"

namespace kestrand::ui {

namespace {

using Tone = StatusBadge::Tone;
using Fix = StatusRowText::Fix;
using FK = FilterState::Kind;
using SK = ServiceState::Kind;

// Ends in a blank because a reason always follows it. As a plain pointer it cannot be added to a
// literal, so such uses wrap it in std::string first.
constexpr const char* notBlocked = "Websites aren\u2019t being blocked. ";
// Closes a message, so it has no trailing blank; whatever is appended after it must bring its own.
constexpr const char* triesAgain = "Kestrand tries again every 30 seconds.";

}  // namespace

// The alerting flag is written out per level and has to agree with isAlerting: false for working
// and checking, true from notWorking on. The accent circle goes with the same alerting levels.
ProtectionHeader ProtectionStatusText::header(ProtectionLevel level) {
    using C = ProtectionHeader::Circle;
    switch (level) {
    case ProtectionLevel::working:
        return {"Blocking works", "Kestrand blocks websites and keeps your blocks running.", false, C::success};
    case ProtectionLevel::checking:
        return {"Checking protection\u2026", "Kestrand is looking for the filter and the background service.", false,
                C::tertiary};
    case ProtectionLevel::notWorking:
        return {"Blocking isn\u2019t working", "Your blocks won\u2019t take effect until this is fixed.", true, C::accent};
    case ProtectionLevel::planLost:
        return {"Kestrand lost its saved plan",
                "While the filter runs, websites stay blocked by the last plan. App blocks do not run, and changes do "
                "not save.",
                true, C::accent};
    case ProtectionLevel::filterBehind:
        return {"The filter is behind your plan", "Websites follow the last plan the filter took.", true, C::accent};
    case ProtectionLevel::filterUnreachable:
        return {"Kestrand can\u2019t reach the filter", "Kestrand can\u2019t confirm that your blocks take effect.", true,
                C::accent};
    }
    // Each level returns above, so only a value outside the enumeration gets here and yields a
    // header with empty texts.
    return {};
}

StatusRowText ProtectionStatusText::filterRow(const FilterState& filter, FilterHealth health, const ServiceState& service,
                                              const HelpPlaces& places) {
    // Every state but on returns from this switch, so a stale or unknown health cannot hide that
    // the filter is off or failed. The four alerting states all offer turnOnFilter, even the wrong
    // folder, where the user must first reopen the app from the install folder.
    switch (filter.kind) {
    case FK::unknown: return {{"Checking", Tone::neutral}, "Kestrand is looking for the filter.", Fix::none};
    case FK::off:
        return {{"Off", Tone::alert},
                std::string(notBlocked) +
                    "Fix turns on the filter. Your system asks for an administrator\u2019s password only if the "
                    "filter must be enabled first.",
                Fix::turnOnFilter};
    case FK::waitingForApproval:
        return {{"Needs approval", Tone::alert},
                std::string(notBlocked) +
                    "Nobody entered the administrator\u2019s password. Fix asks again. If your system does not ask, "
                    "run \u201csudo systemctl enable --now " + std::string(ids::filterUnitName) + "\u201d in a terminal.",
                Fix::turnOnFilter};
    case FK::needsApplicationsFolder:
        return {{"Wrong folder", Tone::alert},
                "Your system turns on the filter only for Kestrand in its install folder, " + places.installFolder +
                    ". Open Kestrand from there, then select Fix.",
                Fix::turnOnFilter};
    // The failure sentence is shown as it came, after the statement that websites aren't blocked.
    case FK::failed: return {{"Error", Tone::alert}, notBlocked + filter.text, Fix::turnOnFilter};
    case FK::on: break;
    }
    // From here on the installer counts the filter as on, which does not yet prove that it
    // filters; the health settles that. Only notFiltering can offer a Fix here, since the other
    // rows report success, waiting or a retry.
    switch (health) {
    case FilterHealth::enforcing:
        return {{"On", Tone::ok}, "Blocks websites in every browser, also in private windows.", Fix::none};
    case FilterHealth::heldNotSaved:
        return {{"Not saved", Tone::alert},
                "Blocks websites by your latest plan, but the filter can\u2019t save it. If the filter restarts, it "
                "holds an older plan until the background service sends the latest again. Free some disk space; "
                "Kestrand tries to save again every 30 seconds.",
                Fix::none};
    case FilterHealth::behind:
        return {{"Behind", Tone::alert},
                std::string("The filter holds an older plan, so your latest change may not apply. ") + triesAgain,
                Fix::none};
    case FilterHealth::notFiltering:
        // Without a service manager the app has nothing to restart the filter through, so the row
        // gives a command to run as root and offers no Fix. The path is built from the install
        // folder.
        if (filter.managedOutside) {
            return {{"Not filtering", Tone::alert},
                    std::string(notBlocked) + "The filter runs, but it doesn\u2019t filter. No systemd runs on this "
                    "system: start the filter again as root, \u201csudo " + places.installFolder +
                        "/libexec/kestrand-filter\u201d.",
                    Fix::none};
        }
        return {{"Not filtering", Tone::alert},
                std::string(notBlocked) + "The filter service runs, but the filter doesn\u2019t filter. Fix restarts "
                "it, and your system asks for an administrator\u2019s password.",
                Fix::restartFilter};
    case FilterHealth::notReachable: {
        std::string message = std::string("The background service can\u2019t reach the filter, so Kestrand can\u2019t "
                                          "tell if websites are blocked. ") + triesAgain;
        // The support address is a setting that may be empty; the sentence is then dropped so the
        // text does not end in a gap.
        if (!places.supportAddress.empty()) message += " If this message stays, write to " + places.supportAddress + ".";
        return {{"No answer", Tone::alert}, message, Fix::none};
    }
    case FilterHealth::waitingForCopy:
        return {{"Updating", Tone::neutral},
                "The background service saved your latest plan and waits for the filter to take it.", Fix::none};
    case FilterHealth::unknown:
        // Unknown health means two different things. If the service is connected or has not
        // answered yet, a report may still come, so the row says Checking. If the service is, say,
        // notRunning, no report can arrive, and the row says Not confirmed. Both stay neutral,
        // because nothing shows that the filter has failed.
        if (service.answers()) return {{"Checking", Tone::neutral}, "Kestrand is waiting for the filter to report.", Fix::none};
        if (filter.managedOutside) {
            return {{"Not confirmed", Tone::neutral},
                    "No systemd runs on this system. Only the background service can confirm that the filter runs.",
                    Fix::none};
        }
        return {{"Not confirmed", Tone::neutral},
                "The filter service is enabled. Only the background service can confirm that it runs.", Fix::none};
    }
    // A health value without a case above gives an empty neutral row with no Fix.
    return {};
}

StatusRowText ProtectionStatusText::serviceRow(const ServiceState& service) {
    switch (service.kind) {
    case SK::connected:
        // Blocks hold, but a restart of the service would lose what it
        // could not save.
        if (!service.saveProblem.empty()) {
            // A save problem outranks the On badge although the service is connected. Fix is none
            // because the service is already set up and the text announces a retry.
            return {{"Not saving", Tone::alert}, service.saveProblem + " " + triesAgain, Fix::none};
        }
        return {{"On", Tone::ok}, "Keeps blocks and schedules running, even when the app is closed.", Fix::none};
    case SK::unknown: return {{"Checking", Tone::neutral}, "Kestrand is looking for the background service.", Fix::none};
    case SK::notInstalled:
        return {{"Not installed", Tone::alert}, "Kestrand cannot start a block. Fix shows how to install the service.",
                Fix::showSetup};
    case SK::notRunning:
        return {{"Not running", Tone::alert},
                "The service does not answer, so blocks do not hold. Fix shows what to do.", Fix::showSetup};
    case SK::needsApproval:
        return {{"Needs approval", Tone::alert},
                "The service waits for an administrator\u2019s password. Fix shows how to allow it.", Fix::showSetup};
    // For this kind the text field holds the sentence to show; for connected it holds the version,
    // which this row does not use.
    case SK::failed: return {{"Error", Tone::alert}, service.text, Fix::showSetup};
    // Unlike the other alerting kinds without a connection, a damaged plan offers no setup, and
    // the retry sentence closes the joined damage texts.
    case SK::damaged: return {{"Plan lost", Tone::alert}, damageSentence(service.damage, triesAgain), Fix::none};
    }
    return {};
}

}  // namespace kestrand::ui
