#pragma once
// The background service's registration with the system's service
// manager. On Linux the service's systemd unit: no unit file -> notFound;
// a unit file that is not enabled -> notRegistered; enabled -> enabled; a
// call refused for want of authorisation -> requiresApproval; no service
// manager that answers (no system bus, or a bus without systemd) ->
// managedOutside: whoever runs the service runs it outside the app, and
// only the service's own answer tells its state.
// Asynchronous: D-Bus calls never block the main thread, and every call
// ends (answer, error or time-out).

#include <functional>
#include <optional>

#include "app/core/PlatformError.h"

namespace kestrand {

class ServiceRegistration {
public:
    // The numbers of the original platform's status, and one of this
    // system's own.
    enum class Status { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3, managedOutside = 4 };

    virtual ~ServiceRegistration() = default;
    // Reads the status anew; the callback runs on the main thread.
    virtual void readStatus(std::function<void(Status)> done) = 0;
    // Makes the service run: enables its unit unless it is enabled (which
    // needs an administrator), then starts it unless it runs (which the
    // package's polkit rule lets the person at the machine do without a
    // password). `interactive` lets the desktop's authorisation agent ask;
    // only a person's button asks so. None when the unit runs afterwards.
    virtual void registerService(bool interactive, std::function<void(std::optional<PlatformError>)> done) = 0;
    // Whether an error only says that the service manager did not answer in
    // time: the unit is as it was, and a new read tells its state.
    virtual bool isTransientFailure(const PlatformError& error) const = 0;
};

}  // namespace kestrand
