#include "app/core/linux/SystemdServiceRegistration.h"

#include <QStringList>

namespace kestrand {

namespace {

// Unit-file states under which the unit runs without being enabled by us.
bool countsAsEnabled(const QString& state) {
    static const QStringList enabled{"enabled", "enabled-runtime", "static", "generated", "transient"};
    return enabled.contains(state);
}

}  // namespace

SystemdServiceRegistration::SystemdServiceRegistration(SystemdManager& manager, QString unit)
    : manager_(manager), unit_(std::move(unit)) {}

ServiceRegistration::Status SystemdServiceRegistration::statusOf(const SystemdManager::TextResult& state,
                                                                 bool approvalRefused) {
    if (const auto* error = std::get_if<PlatformError>(&state)) {
        if (SystemdManager::isMissingUnit(*error)) return Status::notFound;
        if (SystemdManager::isAuthorisationRefusal(*error)) return Status::requiresApproval;
        if (SystemdManager::isNoServiceManager(*error)) return Status::managedOutside;
        // The manager could not say; the service's own answer decides.
        return Status::enabled;
    }
    const auto& word = std::get<QString>(state);
    if (countsAsEnabled(word)) return Status::enabled;
    return approvalRefused ? Status::requiresApproval : Status::notRegistered;
}

void SystemdServiceRegistration::readStatus(std::function<void(Status)> done) {
    manager_.unitFileState(unit_, [this, done = std::move(done)](SystemdManager::TextResult state) {
        const auto status = statusOf(state, approvalRefused_);
        // Only an answer says the unit is enabled now: a read that failed
        // (and so counts as enabled) forgets no refusal.
        if (status == Status::enabled && std::holds_alternative<QString>(state)) approvalRefused_ = false;
        done(status);
    });
}

bool SystemdServiceRegistration::isTransientFailure(const PlatformError& error) const {
    return SystemdManager::isTransientFailure(error);
}

void SystemdServiceRegistration::registerService(bool interactive, std::function<void(std::optional<PlatformError>)> done) {
    manager_.enableAndStart(unit_, interactive, [this, done = std::move(done)](std::optional<PlatformError> error) {
        // A call that timed out changed nothing that a refusal said.
        if (!error || !SystemdManager::isTransientFailure(*error)) {
            approvalRefused_ = error && SystemdManager::isAuthorisationRefusal(*error);
        }
        done(std::move(error));
    });
}

}  // namespace kestrand
