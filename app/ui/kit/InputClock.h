#pragma once
// The time on the clock of the app's input events (their timestamps, in
// ms), now: the latest input event's timestamp plus the time since it came.
// A press guard compares a press's own timestamp with it, so a press the
// app reads late (busy with the work of the click before) still counts
// from when the person pressed. An event filter on the application.

#include <QElapsedTimer>
#include <QObject>

namespace kestrand::ui {

class InputClock : public QObject {
    Q_OBJECT

public:
    // Made and installed on the application on first use.
    static InputClock* shared();

    // None (-1) before any input event with a timestamp.
    qint64 now() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit InputClock(QObject* parent);

    qint64 latest_ = -1;
    QElapsedTimer since_;
};

}  // namespace kestrand::ui
