#pragma once
// What the Settings screen, the protection card and the setup use of the
// app: the two parts' states and the overall level, the release request
// and its commands, and the general and update settings. The app's state
// object and services stand behind it in the app; a fake in tests.

#include <functional>
#include <optional>
#include <string>

#include "app/ui/common/logic/ConfirmationText.h"
#include "app/ui/settings/logic/PartStatus.h"
#include "app/ui/settings/logic/ProtectionStatusText.h"
#include "messages/FilterHealth.h"
#include "plan/HardLockRelease.h"
#include "platform/Date.h"

namespace kestrand::ui {

class SettingsServices {
public:
    virtual ~SettingsServices() = default;

    // Protection.
    virtual ServiceState service() const = 0;
    virtual FilterState filter() const = 0;
    virtual FilterHealth filterHealth() const = 0;
    virtual ProtectionLevel protectionLevel() const = 0;
    virtual HelpPlaces places() const = 0;
    virtual void installService() = 0;
    virtual void turnOnFilter() = 0;
    // Restarts a filter that runs but does not filter.
    virtual void restartFilter() = 0;
    // A command of the service's or the filter's setup is under way: its
    // buttons wait for the answer, so one click sends one command.
    virtual bool serviceBusy() const = 0;
    virtual bool filterBusy() const = 0;
    virtual void showSetup() = 0;
    // Asks both parts for their state again; `done` runs when both answered.
    virtual void checkAgain(std::function<void()> done) = 0;

    // Hard-lock release.
    virtual std::optional<HardLockRelease> release() const = 0;
    virtual std::optional<std::string> releaseFailure() const = 0;
    virtual bool hasLongHardLock(Date at) const = 0;
    // `done` runs once the service's answer (or the failure) has been
    // applied to release() and releaseFailure().
    virtual void changeRelease(HardLockRelease::Action action, std::function<void()> done) = 0;
    virtual void askConfirmation(const ConfirmationText& text, std::function<void()> action) = 0;

    // General and updates.
    virtual bool loginItemOn() const = 0;
    virtual std::optional<std::string> loginItemFailure() const = 0;
    virtual void setLoginItemOn(bool on) = 0;
    virtual bool notificationsOn() const = 0;
    virtual bool notificationsAllowed() const = 0;
    virtual void setNotificationsOn(bool on) = 0;
    virtual bool automaticChecks() const = 0;
    virtual void setAutomaticChecks(bool on) = 0;
    virtual std::optional<Date> lastUpdateCheck() const = 0;
    // The app's info file, read whole; none when it cannot be read.
    virtual std::optional<std::string> appInfoText() const = 0;
};

}  // namespace kestrand::ui
