#pragma once
// What Updater asks of the software that finds and installs updates. On
// Linux the package manager updates Kestrand, so the app's backend is the
// NullUpdateBackend; the interface keeps the updater's decisions in one
// place should a self-updating build ever come.

#include <optional>

#include "platform/Date.h"

namespace kestrand {

class UpdateBackend {
public:
    virtual ~UpdateBackend() = default;
    virtual bool automaticChecks() const = 0;
    virtual void setAutomaticChecks(bool on) = 0;
    virtual std::optional<Date> lastCheckDate() const = 0;
    // A check the user asked for. The backend ends it by calling the
    // updater's didFinishUpdateCycle, and asks refuseWhileLocked and
    // postponeInstallWhileLocked on the way when it finds an update.
    virtual void checkForUpdates() = 0;
    // The backend finds no updates itself: another program (the system's
    // package manager) installs them, and a check on demand says so.
    virtual bool leavesUpdatesToPackageManager() const { return false; }
};

}  // namespace kestrand
