#pragma once
// A wall-clock timer over timerfd: CLOCK_REALTIME with an absolute time and
// TFD_TIMER_CANCEL_ON_SET, so a clock that is set cancels it and says so;
// zone changes come from inotify on /etc (localtime is replaced, not
// written, when the zone changes). Both descriptors feed Qt socket
// notifiers on the main thread.

#include <QObject>

#include "app/core/WallClockTimer.h"

class QSocketNotifier;

namespace kestrand {

class TimerfdWallClockTimer : public QObject, public WallClockTimer {
    Q_OBJECT

public:
    explicit TimerfdWallClockTimer(QObject* parent = nullptr);
    ~TimerfdWallClockTimer() override;

    void setHandlers(Handlers handlers) override { handlers_ = std::move(handlers); }
    void arm(std::optional<Date> at) override;

private:
    void timerReady();
    void zoneReady();

    int timer_ = -1;
    int watch_ = -1;
    QSocketNotifier* timerNotifier_ = nullptr;
    QSocketNotifier* watchNotifier_ = nullptr;
    std::optional<Date> armed_;
    Handlers handlers_;
};

}  // namespace kestrand
