/*
 * Answers questions about the network filter by asking SystemdManager about one unit, and passes
 * switching on, restarting and watching to it. Reading the state takes up to two steps: the unit
 * file's state first, then, only for an enabled unit, whether it is active.
 */
#include "app/core/linux/SystemdFilterUnit.h"

namespace kestrand {

SystemdFilterUnit::SystemdFilterUnit(SystemdManager& manager, QString unit, std::filesystem::path appExecutable,
                                     std::filesystem::path installedApp)
    : manager_(manager),
      unit_(std::move(unit)),
      appExecutable_(std::move(appExecutable)),
      installedApp_(std::move(installedApp)) {}

void SystemdFilterUnit::readState(std::function<void(std::variant<State, PlatformError>)> done) {
    manager_.unitFileState(unit_, [this, done = std::move(done)](SystemdManager::TextResult fileState) mutable {
        if (const auto* error = std::get_if<PlatformError>(&fileState)) {
            if (SystemdManager::isMissingUnit(*error)) return done(State{false, false, false});
            // With no manager to ask, the unit counts as installed but not on, and the last field
            // marks it as managed outside the app.
            if (SystemdManager::isNoServiceManager(*error)) return done(State{true, false, true});
            return done(*error);
        }
        // The prefix also takes in "enabled-runtime"; "static" or "disabled" reads as off.
        const bool enabled = std::get<QString>(fileState).startsWith(QStringLiteral("enabled"));
        if (!enabled) return done(State{true, false, false});
        manager_.activeState(unit_, [done = std::move(done)](SystemdManager::TextResult active) {
            if (const auto* error = std::get_if<PlatformError>(&active)) return done(*error);
            // Only the exact word counts, so a unit still "activating" is not yet on.
            done(State{true, std::get<QString>(active) == QStringLiteral("active"), false});
        });
    });
}

void SystemdFilterUnit::switchOn(bool interactive, std::function<void(std::optional<PlatformError>)> done) {
    manager_.enableAndStart(unit_, interactive, std::move(done));
}

void SystemdFilterUnit::restart(std::function<void(std::optional<PlatformError>)> done) {
    manager_.restart(unit_, std::move(done));
}

// The manager keeps the callback as long as it lives, so whatever the callback refers to must last
// as long.
void SystemdFilterUnit::watchChanges(std::function<void()> changed) { manager_.watchUnit(unit_, std::move(changed)); }

std::filesystem::path SystemdFilterUnit::installPrefix() const {
    // <prefix>/bin/kestrand
    return installedApp_.parent_path().parent_path();
}

bool SystemdFilterUnit::runsFromInstallPrefix() const {
    std::error_code error;
    // Compares the files themselves, so two paths to one file match; a missing file gives false.
    return std::filesystem::equivalent(appExecutable_, installedApp_, error) && !error;
}

bool SystemdFilterUnit::isAuthorisationRefusal(const PlatformError& error) const {
    return SystemdManager::isAuthorisationRefusal(error);
}

bool SystemdFilterUnit::isTransientFailure(const PlatformError& error) const {
    return SystemdManager::isTransientFailure(error);
}

}  // namespace kestrand
