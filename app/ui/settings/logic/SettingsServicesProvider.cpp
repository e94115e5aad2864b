/*
 * Holds one process-wide pointer to the SettingsServices in use, and a do-nothing fallback for
 * when none is set. Callers get a reference chosen at the moment of the call, so one taken earlier
 * does not follow a later install. Installing raises no signal by itself; that is a separate step
 * through settingsServicesChanged().
 */
#include "app/ui/settings/logic/SettingsServicesProvider.h"

namespace kestrand::ui {

namespace {

class NoSettingsServices : public SettingsServices {
public:
    ServiceState service() const override { return {}; }
    FilterState filter() const override { return {}; }
    FilterHealth filterHealth() const override { return FilterHealth::unknown; }
    ProtectionLevel protectionLevel() const override { return ProtectionLevel::checking; }
    HelpPlaces places() const override { return {}; }
    void installService() override {}
    void turnOnFilter() override {}
    void restartFilter() override {}
    bool serviceBusy() const override { return false; }
    bool filterBusy() const override { return false; }
    void showSetup() override {}
    void checkAgain(std::function<void()> done) override { done(); }
    std::optional<HardLockRelease> release() const override { return std::nullopt; }
    std::optional<std::string> releaseFailure() const override { return std::nullopt; }
    bool hasLongHardLock(Date) const override { return false; }
    void changeRelease(HardLockRelease::Action, std::function<void()> done) override {
        // Answering at once lets SettingsScreenModel clear its busy flag. The test is needed
        // because act() can hand over an empty callback.
        if (done) done();
    }
    // The action is dropped, so a question put here ends as if declined.
    void askConfirmation(const ConfirmationText&, std::function<void()>) override {}
    bool loginItemOn() const override { return false; }
    std::optional<std::string> loginItemFailure() const override { return std::nullopt; }
    void setLoginItemOn(bool) override {}
    bool notificationsOn() const override { return false; }
    bool notificationsAllowed() const override { return true; }
    void setNotificationsOn(bool) override {}
    bool automaticChecks() const override { return true; }
    void setAutomaticChecks(bool) override {}
    std::optional<Date> lastUpdateCheck() const override { return std::nullopt; }
    std::optional<std::string> appInfoText() const override { return std::nullopt; }
};

SettingsServices* installed = nullptr;

}  // namespace

// The pointer is not owned: the object must stay alive while installed. Passing null brings the
// fallback back.
void installSettingsServices(SettingsServices* services) { installed = services; }

bool hasInstalledSettingsServices() { return installed != nullptr; }

SettingsServices& installedSettingsServices() {
    static NoSettingsServices none;
    return installed ? *installed : none;
}

ChangeSignal& settingsServicesChanged() {
    static ChangeSignal signal;
    return signal;
}

}  // namespace kestrand::ui
