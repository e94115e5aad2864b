#pragma once
// The background service's registration as its systemd unit: GetUnitFileState
// for the status, EnableUnitFiles and StartUnit (interactive) to register.
// A registration refused for want of authorisation reads as
// requiresApproval until the unit is enabled.

#include <QString>

#include "app/core/ServiceRegistration.h"
#include "app/core/linux/SystemdManager.h"

namespace kestrand {

class SystemdServiceRegistration : public ServiceRegistration {
public:
    SystemdServiceRegistration(SystemdManager& manager, QString unit);

    void readStatus(std::function<void(Status)> done) override;
    void registerService(std::function<void(std::optional<PlatformError>)> done) override;

    // Pure: the status of a unit-file state word or of the error reading it.
    static Status statusOf(const SystemdManager::TextResult& state, bool approvalRefused);

private:
    SystemdManager& manager_;
    QString unit_;
    bool approvalRefused_ = false;
};

}  // namespace kestrand
