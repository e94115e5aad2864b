#pragma once
// Puts the network filter into service and watches it: asks for its
// activation, switches it on, reads its state into `status`, and switches
// it back on while the plan holds a block or a switched-on schedule
// (`keepOn`, written by the state object). It never switches the filter
// off.
//
// `on` means the unit runs (active), never only that a start was asked
// for. A start is sent once per person's action (activate, with
// interactive authorisation) or once each time keepOn turns true (without
// it), and never to a unit that runs; a unit's change notice only reads
// its state again. While one command waits for its answer, another is not
// sent (`isBusy`). A read that only timed out leaves the status unknown
// (the filter is being read) and the unit is read again `rereadDelay`
// later, as after any command that timed out, so no time-out outlasts the
// manager's silence. Where no service manager answers, the filter is managed
// outside the app (`isManagedOutside`): its status is `on` and the
// background service's filter health tells whether it filters.
//
// Main thread only. For QML: status, keepOn, isStarted, isBusy,
// isManagedOutside and start(), refresh() (finished: refreshed()),
// activate(), restart(), turnOn(), openFilterSettings().

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/core/ContinuousClock.h"
#include "app/core/FilterStatus.h"
#include "app/core/FilterUnit.h"
#include "platform/Log.h"

namespace kestrand {

class FilterInstaller : public QObject {
    Q_OBJECT
    Q_PROPERTY(kestrand::FilterStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool keepOn READ keepOn WRITE setKeepOn NOTIFY keepOnChanged)
    Q_PROPERTY(bool isStarted READ isStarted NOTIFY isStartedChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    Q_PROPERTY(bool isManagedOutside READ isManagedOutside NOTIFY isManagedOutsideChanged)

public:
    // As the service client's poll.
    static constexpr std::chrono::seconds defaultRereadDelay{5};

    explicit FilterInstaller(std::unique_ptr<FilterUnit> unit, ContinuousClock& clock = ContinuousClock::system(),
                             QObject* parent = nullptr);

    // How long after a time-out the unit is read again.
    std::chrono::milliseconds rereadDelay = defaultRereadDelay;
    ~FilterInstaller() override;

    // The process's installer of the installed filter unit, made on first use.
    static FilterInstaller& shared();

    const FilterStatus& status() const { return status_; }
    bool keepOn() const { return keepOn_; }
    bool isStarted() const { return isStarted_; }
    bool isBusy() const { return busy_; }
    bool isManagedOutside() const { return managedOutside_; }
    // The install prefix whose filter the app switches on; an app that
    // runs from elsewhere needs it (needsApplicationsFolder).
    std::string installFolder() const { return unit_->installPrefix().string(); }

    // Writing true over false refreshes once (which switches a switched-off
    // filter on); anything else starts nothing.
    void setKeepOn(bool keepOn);

    // Once per process: watches the unit and refreshes. A filter that runs
    // is not started again: there is nothing to replace (the package
    // manager replaces the program, and systemd restarts it).
    Q_INVOKABLE void start();
    Q_INVOKABLE void refresh();
    void refresh(std::function<void()> done);
    // A person's "Turn on": enables and starts the filter unless it runs,
    // letting the system ask for an administrator's password.
    Q_INVOKABLE void activate();
    // A person's fix for a filter that runs but does not filter: restarts
    // the unit; the package's polkit rule leaves that to an administrator,
    // so the system asks for the password.
    Q_INVOKABLE void restart();
    // Switches the filter on without asking anyone (the keep-on rule).
    Q_INVOKABLE void turnOn();
    void turnOn(std::function<void()> done);
    // There is no settings pane for the filter on Linux: the fix is the
    // activation itself, with the system asking for an administrator's
    // password.
    Q_INVOKABLE void openFilterSettings();

signals:
    void statusChanged();
    void keepOnChanged();
    void isStartedChanged();
    void isBusyChanged();
    void isManagedOutsideChanged();
    void refreshed();

private:
    void setStatus(FilterStatus status);
    void setBusy(bool busy);
    void setManagedOutside(bool managedOutside);
    // Reads the unit; switches it on unless it runs; reads it again.
    void switchOn(bool byPerson, std::function<void()> done);
    // The start job ended; a person's activation also says the filter is
    // installed, as a start for a block only says that it is on.
    void switchedOn(bool byPerson, std::function<void()> done);
    void activationFailed(const PlatformError& error, bool outsidePrefix);
    // A read that timed out: unknown, and read again later. False for any
    // other error, which the caller reports.
    bool readTimedOut(const PlatformError& error);
    // Reads the unit again after rereadDelay, unless a read is due already.
    void readAgainLater();
    void turnOnFailed(const PlatformError& error);

    std::unique_ptr<FilterUnit> unit_;
    ContinuousClock& clock_;
    std::unique_ptr<ContinuousClock::Sleep> reread_;
    Log log_{"filter"};
    FilterStatus status_;
    bool keepOn_ = false;
    bool isStarted_ = false;
    bool busy_ = false;
    bool managedOutside_ = false;
    // The keep-on rule's one start since keepOn last turned true.
    bool keepOnStartDue_ = false;
};

}  // namespace kestrand
