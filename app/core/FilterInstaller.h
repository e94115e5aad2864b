#pragma once
// Puts the network filter into service and watches it: asks for its
// activation, switches it on, reads its state into `status`, and switches
// it back on while the plan holds a block or a switched-on schedule
// (`keepOn`, written by the state object). It never switches the filter
// off.
//
// Main thread only. For QML: status, keepOn, isStarted and start(),
// refresh() (finished: refreshed()), activate(), turnOn(),
// openFilterSettings().

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "app/core/FilterStatus.h"
#include "app/core/FilterUnit.h"
#include "platform/Log.h"

namespace kestrand {

class FilterInstaller : public QObject {
    Q_OBJECT
    Q_PROPERTY(kestrand::FilterStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool keepOn READ keepOn WRITE setKeepOn NOTIFY keepOnChanged)
    Q_PROPERTY(bool isStarted READ isStarted NOTIFY isStartedChanged)

public:
    explicit FilterInstaller(std::unique_ptr<FilterUnit> unit, QObject* parent = nullptr);
    ~FilterInstaller() override;

    // The process's installer of the installed filter unit, made on first use.
    static FilterInstaller& shared();

    const FilterStatus& status() const { return status_; }
    bool keepOn() const { return keepOn_; }
    bool isStarted() const { return isStarted_; }

    // Writing true over false refreshes once (which switches a switched-off
    // filter on); anything else starts nothing.
    void setKeepOn(bool keepOn);

    // Once per process: watches the unit, refreshes, and when that finds
    // the filter on, activates it again.
    Q_INVOKABLE void start();
    Q_INVOKABLE void refresh();
    void refresh(std::function<void()> done);
    Q_INVOKABLE void activate();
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
    void refreshed();

private:
    void setStatus(FilterStatus status);
    void activationFinished();
    void activationFailed(const PlatformError& error, bool outsidePrefix);

    std::unique_ptr<FilterUnit> unit_;
    Log log_{"filter"};
    FilterStatus status_;
    bool keepOn_ = false;
    bool isStarted_ = false;
};

}  // namespace kestrand
