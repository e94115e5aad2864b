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

    explicit MinuteClock(Clock clock = {}, QObject* parent = nullptr);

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
