#pragma once
// The background service's registration with the system's service
// manager. On Linux the service's systemd unit: no unit file -> notFound;
// a unit file that is not enabled -> notRegistered; enabled -> enabled; a
// call refused for want of authorisation -> requiresApproval.
// Asynchronous: D-Bus calls never block the main thread.

#include <functional>
#include <optional>

#include "app/core/PlatformError.h"

namespace kestrand {

class ServiceRegistration {
public:
    // The numbers of the original platform's status.
    enum class Status { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

    virtual ~ServiceRegistration() = default;
    // Reads the status anew; the callback runs on the main thread.
    virtual void readStatus(std::function<void(Status)> done) = 0;
    // Enables and starts the service, letting the desktop's authorisation
    // agent ask for an administrator's password. None on success.
    virtual void registerService(std::function<void(std::optional<PlatformError>)> done) = 0;
};

}  // namespace kestrand
