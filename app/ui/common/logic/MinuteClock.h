#pragma once
// The per-minute redraw of the Schedules and Settings screens: `now` from a
// clock function (the system clock unless a test hands one in) and, with the
// system clock, a `minute` signal at the start of every minute.

#include <QObject>
#include <QTimer>

#include <functional>

#include "platform/Date.h"

namespace kestrand::ui {

class MinuteClock : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<Date()>;

    // Without a clock: the installed screen clock, else the system clock.
    explicit MinuteClock(Clock clock = {}, QObject* parent = nullptr);

    // The clock every screen without its own uses; the gallery and the
    // Quick Tests fix the time with it. An empty function restores the
    // system clock.
    static void installScreenClock(Clock clock);

    Date now() const { return now_; }
    // Reads the clock again and signals the new minute.
    void tick();

signals:
    void minute();

private:
    void scheduleNext();

    Clock clock_;
    Date now_;
    QTimer timer_;
};

}  // namespace kestrand::ui
