#pragma once
// The pointer's clock: the timestamp of the latest mouse event and when it
// came. A press guard that changes right after a click (the click's answer
// moved or showed it) counts its interval from that click on the events'
// own clock too, so a second press the app reads late (busy with the work
// of the first click) still counts from when the person pressed. An event
// filter on the application. Only a display server's timestamps follow real
// time (X11's, Wayland's); the offscreen platform's come from whoever sends
// the event (Qt Test runs its own mouse clock), so there it keeps none.

#include <QElapsedTimer>
#include <QObject>

namespace kestrand::ui {

class InputClock : public QObject {
    Q_OBJECT

public:
    // Made and installed on the application on first use.
    static InputClock* shared();

    // The latest mouse event's timestamp when it came less than `withinMs`
    // ago; -1 when none did.
    qint64 recentStamp(int withinMs) const;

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
