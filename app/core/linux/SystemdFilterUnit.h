#pragma once
// The network filter as its systemd unit: installed when its unit file
// exists, on when the unit is enabled and active; switched on by enabling
// and starting it; restarted by the unit's restart; changes come as the
// unit's PropertiesChanged signal. Where no service manager answers, the
// unit is managed outside the app.

#include <QString>

#include <filesystem>

#include "app/core/FilterUnit.h"
#include "app/core/linux/SystemdManager.h"

namespace kestrand {

class SystemdFilterUnit : public FilterUnit {
public:
    // `appExecutable` is this app's resolved executable, `installedApp`
    // the app of the prefix whose units these are.
    SystemdFilterUnit(SystemdManager& manager, QString unit, std::filesystem::path appExecutable,
                      std::filesystem::path installedApp);

    void readState(std::function<void(std::variant<State, PlatformError>)> done) override;
    void switchOn(bool interactive, std::function<void(std::optional<PlatformError>)> done) override;
    void restart(std::function<void(std::optional<PlatformError>)> done) override;
    void watchChanges(std::function<void()> changed) override;
    std::filesystem::path installPrefix() const override;
    bool runsFromInstallPrefix() const override;
    bool isAuthorisationRefusal(const PlatformError& error) const override;
    bool isTransientFailure(const PlatformError& error) const override;

private:
    SystemdManager& manager_;
    QString unit_;
    std::filesystem::path appExecutable_;
    std::filesystem::path installedApp_;
};

}  // namespace kestrand
