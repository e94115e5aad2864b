/*
 * Turns the live app state into plain diagnostics values and passes them to the report and mail
 * code. Both support commands build a fresh DiagnosticsState through diagnosticsState, so each
 * describes the state at the moment of its call. Support keeps only a reference to the AppState,
 * which therefore has to outlive it.
 */
#include "app/core/Support.h"

#include <QPointer>

#include "app/core/AppState.h"
#include "app/core/DaemonClient.h"
#include "app/core/FilterInstaller.h"

namespace kestrand {

namespace {

// Damage with reason "a" and recovery problem "b" gives the name followed by "(a; b)". A damaged
// status without a damage record gives the name alone.
std::string daemonStatusText(const DaemonStatus& status) {
    std::string text = status.name().toStdString();
    switch (status.kind()) {
    case DaemonStatus::Kind::connected:
    case DaemonStatus::Kind::failed:
        text += "(" + status.text() + ")";
        break;
    case DaemonStatus::Kind::damaged:
        if (status.damage()) {
            text += "(" + status.damage()->reason;
            if (status.damage()->recoveryProblem) text += "; " + *status.damage()->recoveryProblem;
            text += ")";
        }
        break;
    default:
        break;
    }
    return text;
}

std::string filterStatusText(const FilterStatus& status) {
    std::string text = status.name().toStdString();
    if (status.kind() == FilterStatus::Kind::failed) text += "(" + status.text() + ")";
    return text;
}

}  // namespace

DiagnosticsState diagnosticsState(const AppState& state) {
    DiagnosticsState values;
    const DaemonClient& daemon = *state.daemon();
    values.daemonStatus = daemonStatusText(daemon.status());
    values.lastCheck = daemon.lastCheck();
    values.lastXPCError = daemon.lastXPCError();
    values.filterStatus = filterStatusText(state.filter()->status());
    values.filterHealth = daemon.filterHealth();
    values.plan = state.plan();
    return values;
}

void diagnosticsReport(const AppState& state, std::function<void(std::string)> done) {
    diagnosticsReport(diagnosticsState(state), std::move(done));
}

void emailSupport(const AppState& state) { emailSupport(diagnosticsState(state), supportAddress()); }

Support::Support(const AppState& state, Pasteboard pasteboard, QObject* parent)
    : QObject(parent), state_(state), pasteboard_(std::move(pasteboard)) {}

void Support::copyDiagnostics() {
    // The report comes back through a callback, so the guard covers a Support destroyed before
    // then. An empty pasteboard is skipped because calling an empty std::function throws.
    QPointer<Support> self(this);
    diagnosticsReport(state_, [self](std::string report) {
        if (self && self->pasteboard_) self->pasteboard_(QString::fromStdString(report));
    });
}

// The qualified name reaches the free function; unqualified, the lookup would stop at this member.
void Support::emailSupport() { kestrand::emailSupport(state_); }

}  // namespace kestrand
