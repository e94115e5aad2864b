/*
 * Reduces three states to the one level the screens show. The checks run from most to least
 * decisive: a damaged daemon, a part out of service, a part still unknown, and only then the
 * filter's health. Health therefore counts only when the filter is on and the daemon is in none of
 * the states caught earlier.
 */
#include "app/core/ProtectionLevel.h"

namespace kestrand {

namespace {

using Filter = FilterStatus::Kind;
using Daemon = DaemonStatus::Kind;

bool filterIsOutOfService(Filter filter) {
    return filter == Filter::off || filter == Filter::waitingForApproval || filter == Filter::needsApplicationsFolder ||
           filter == Filter::failed;
}

// `damaged` is not listed because `protectionLevel` settles it before asking here.
bool daemonIsOutOfService(Daemon daemon) {
    return daemon == Daemon::failed || daemon == Daemon::notInstalled || daemon == Daemon::notRunning ||
           daemon == Daemon::needsApproval;
}

ProtectionLevel levelOfHealth(FilterHealth health) {
    switch (health) {
    case FilterHealth::enforcing: return ProtectionLevel::working;
    // The latest plan is in force; the filter row says its copy is not saved.
    case FilterHealth::heldNotSaved: return ProtectionLevel::working;
    case FilterHealth::behind: return ProtectionLevel::filterBehind;
    case FilterHealth::notFiltering: return ProtectionLevel::notWorking;
    case FilterHealth::notReachable: return ProtectionLevel::filterUnreachable;
    case FilterHealth::unknown: return ProtectionLevel::checking;
    // Saved, and on its way to the filter: not confirmed yet.
    case FilterHealth::waitingForCopy: return ProtectionLevel::checking;
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn about a new enumerator left unhandled.
    return ProtectionLevel::checking;
}

}  // namespace

ProtectionLevel protectionLevel(Filter filter, Daemon daemon, FilterHealth health) {
    if (daemon == Daemon::damaged) {
        // A damaged daemon with the filter on or unknown gives `planLost`; with the filter off it
        // gives `notWorking`.
        return filter == Filter::unknown || filter == Filter::on ? ProtectionLevel::planLost : ProtectionLevel::notWorking;
    }
    // Known failures come before the unknown checks: a failed filter with an unknown daemon is
    // `notWorking`, not `checking`.
    if (filterIsOutOfService(filter)) return ProtectionLevel::notWorking;
    if (daemonIsOutOfService(daemon)) return ProtectionLevel::notWorking;
    if (filter == Filter::unknown) return ProtectionLevel::checking;
    if (daemon == Daemon::unknown) return ProtectionLevel::checking;
    return levelOfHealth(health);
}

ProtectionLevel protectionLevel(const FilterStatus& filter, const DaemonStatus& daemon, FilterHealth health) {
    return protectionLevel(filter.kind(), daemon.kind(), health);
}

}  // namespace kestrand
