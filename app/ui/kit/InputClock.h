#pragma once
// The input's clock: the timestamp of the latest mouse or key event and
// when it came. A commit gate that changes right after a click or a key
// press (its answer moved or showed the control) counts its delay from that
// input on the events' own clock too, so a second press the app reads late
// (busy with the work of the first) still counts from when the person
// pressed. An event
// filter on the application. Only a display server's timestamps follow real
// time (X11's, Wayland's); the offscreen platform's come from whoever sends
// the event (Qt Test runs its own mouse clock), so there it keeps none.

#include <QElapsedTimer>
#include <QInputEvent>
#include <QObject>

namespace kestrand::ui {

class InputClock : public QObject {
    Q_OBJECT

public:
    // Made and installed on the application on first use.
    static InputClock* shared();

    // The latest mouse or key event's timestamp when it came less than
    // `withinMs` ago; -1 when none did.
    qint64 recentStamp(int withinMs) const;

    // The time on the input clock now, reckoned from the latest event;
    // -1 where timestamps do not follow real time or none came yet.
    qint64 stampNow() const;

    // The event's timestamp where timestamps follow real time, else 0.
    quint64 stampOf(const QInputEvent& event) const;

    // Whether event timestamps follow real time (set from the platform;
    // tests that send events with real times turn it on).
    void setStampsFollowTime(bool follow) { followsTime_ = follow; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit InputClock(QObject* parent);

    bool followsTime_ = false;
    qint64 latest_ = -1;
    QElapsedTimer since_;
};

}  // namespace kestrand::ui
