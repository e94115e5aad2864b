#pragma once
// The network filter as a system service, as the installer sees it. On
// Linux the filter's systemd unit: installed = its unit file exists; on =
// enabled and active; switching on = enable it unless it is, then start
// it; restarting = the unit's restart; a change = the unit's
// PropertiesChanged signal. Where no service manager answers, the unit is
// managed outside the app (`managedOutside`): only the background
// service's filter health tells whether the filter works.
// Asynchronous; every callback runs on the main thread, and every call
// ends (answer, error or time-out).

#include <filesystem>
#include <functional>
#include <optional>
#include <variant>

#include "app/core/PlatformError.h"

namespace kestrand {

class FilterUnit {
public:
    struct State {
        bool installed = false;
        bool on = false;
        bool managedOutside = false;
        friend bool operator==(const State&, const State&) = default;
    };

    virtual ~FilterUnit() = default;
    virtual void readState(std::function<void(std::variant<State, PlatformError>)> done) = 0;
    // Enables (unless enabled) and starts the unit; done when systemd has
    // finished the start job (an error when the job failed). Whether the
    // unit then runs is for a new readState to say. `interactive` lets
    // the desktop's authorisation agent ask.
    virtual void switchOn(bool interactive, std::function<void(std::optional<PlatformError>)> done) = 0;
    // Restarts the running unit, with interactive authorisation (the
    // package's polkit rule leaves a restart to an administrator).
    virtual void restart(std::function<void(std::optional<PlatformError>)> done) = 0;
    // Starts watching; `changed` runs after every change of the unit.
    virtual void watchChanges(std::function<void()> changed) = 0;
    // The install prefix whose units these are, and whether this app runs
    // from it.
    virtual std::filesystem::path installPrefix() const = 0;
    virtual bool runsFromInstallPrefix() const = 0;
    // Whether an error is a refusal for want of authorisation (no agent
    // answered, or the administrator said no).
    virtual bool isAuthorisationRefusal(const PlatformError& error) const = 0;
    // Whether an error only says that the service manager did not answer in
    // time: nothing is known of the unit, and a new read tells its state.
    virtual bool isTransientFailure(const PlatformError& error) const = 0;
};

}  // namespace kestrand
