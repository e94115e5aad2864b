#pragma once
// The network filter as a system service, as the installer sees it. On
// Linux the filter's systemd unit: installed = its unit file exists; on =
// enabled and active; switching on = enable and start it with interactive
// authorisation allowed; a change = the unit's PropertiesChanged signal.
// Asynchronous; every callback runs on the main thread.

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
        friend bool operator==(const State&, const State&) = default;
    };

    virtual ~FilterUnit() = default;
    virtual void readState(std::function<void(std::variant<State, PlatformError>)> done) = 0;
    virtual void switchOn(std::function<void(std::optional<PlatformError>)> done) = 0;
    // Starts watching; `changed` runs after every change of the unit.
    virtual void watchChanges(std::function<void()> changed) = 0;
    // Whether this app runs from the install prefix whose units it would
    // switch on.
    virtual bool runsFromInstallPrefix() const = 0;
    // Whether an error is a refusal for want of authorisation (no agent
    // answered, or the administrator said no).
    virtual bool isAuthorisationRefusal(const PlatformError& error) const = 0;
};

}  // namespace kestrand
