#pragma once
// The background service's registration as its systemd unit:
// GetUnitFileState for the status; EnableUnitFiles (unless enabled) and
// StartUnit (unless active) to make it run. A registration refused for
// want of authorisation reads as requiresApproval until the unit is
// enabled; no service manager that answers reads as managedOutside.

#include <QString>

#include "app/core/ServiceRegistration.h"
#include "app/core/linux/SystemdManager.h"

namespace kestrand {

class SystemdServiceRegistration : public ServiceRegistration {
public:
    SystemdServiceRegistration(SystemdManager& manager, QString unit);

    void readStatus(std::function<void(Status)> done) override;
    void registerService(bool interactive, std::function<void(std::optional<PlatformError>)> done) override;
    bool isTransientFailure(const PlatformError& error) const override;

    // Pure: the status of a unit-file state word or of the error reading it.
    static Status statusOf(const SystemdManager::TextResult& state, bool approvalRefused);

private:
    SystemdManager& manager_;
    QString unit_;
    bool approvalRefused_ = false;
};

}  // namespace kestrand
