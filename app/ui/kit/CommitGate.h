#pragma once
// The one gate of every control that commits a change (a question and its
// answers, delete, end early, start, a switch that turns a schedule off, an
// entry's or a time range's remove, the release card's actions). Laid over
// the control (it fills its parent), it keeps the control inert for
// PressGate::openDelay after it appeared, became visible, enabled or
// reachable, and for the pointer also after it moved or changed size in
// the window; and it counts a burst of presses once (PressGate): of clicks
// on it, and of taps of a key wherever they land, so the taps that opened
// a question never answer it. Bursts are judged by the presses' own
// timestamps (InputClock), not by when the app read them.
// The pointer: a press the gate refuses is taken here with its double
// click, moves and release, so none of them reaches the control. A change
// right after a click or key press also counts from that input on the
// events' own clock (InputClock), so a press the app reads late, busy with
// the first one's work, is still refused.
// The keys: the key tracker, which sees every key event before any item and
// before the shortcuts are matched, asks refusesKey() for each fresh press
// of Return, Enter or Space: a press refused by a gate over the focused
// control or over any item it sits in goes nowhere, nor does its release.
// So a key handler, a shortcut or a menu cannot act on a press the gate
// refused. A control the app hands the keyboard to (a surface closed, a
// row the keyboard rested on went) is new to the gate as well: a press
// that came with or just after that move was meant for what held the
// keyboard before. A move the user made (Tab, anything the pointer did)
// hands nothing new. `control` names the control whose keys the gate
// judges when that is not the item it lies in; a gate in an item of no
// size takes no pointer press and judges keys only (a form's keys).
//
//   K.OutlineButton { ...; K.CommitGate {} }

#include <QElapsedTimer>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include "app/ui/kit/PressGate.h"

namespace kestrand::ui {

class CommitGate : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* control READ control WRITE setControl NOTIFY controlChanged)
    Q_PROPERTY(int openDelay READ openDelay CONSTANT)
    // Whether the control has shown long enough to take a press: what a
    // committing shortcut asks when it fires, as its key is matched before
    // any control sees it.
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY isOpenChanged)
    // Whether no other surface (a popup, a dialog) stands over the control:
    // while one does, the gate refuses; once it closes, the control is newly
    // reachable and shows anew, so the press that closed that surface, or a
    // quick one after it, never acts here.
    Q_PROPERTY(bool reachable READ reachable WRITE setReachable NOTIFY reachableChanged)

public:
    explicit CommitGate(QQuickItem* parent = nullptr);
    ~CommitGate() override;

    QQuickItem* control() const;
    void setControl(QQuickItem* control);
    bool reachable() const { return reachable_; }
    void setReachable(bool reachable);
    // How long the control stays inert after it showed (ms): the gate's
    // delay, or the double-click interval where the platform's is longer,
    // so a double click's second half never lands on what its first opened.
    static int openDelay();

    // Whether a key press now would pass: the control has shown (and been
    // reachable) long enough, and the press whose shortcuts are being
    // matched, if any, came long enough after the input that changed it. A
    // move does not count here: a control the keyboard holds stays what it
    // was as its view scrolls.
    bool isOpen() const;
    // Whether a pointer press now would be refused: the control showed, or
    // moved or changed size in the window (what is under the pointer
    // changed), too recently (not counting bursts).
    bool isRefusing() const;
    // The same for a press with this input timestamp.
    bool isRefusing(quint64 pressStamp) const;
    // Whether a pointer press now on `target` would be refused by a gate
    // over it or over an item it sits in (for its showing, or as part of a
    // burst of clicks).
    static bool refusesPress(QObject* target);

    // Whether a key press that began at `began` (gateClock()) must not act
    // on `target`, the focused object: a gate over it or over an item it
    // sits in had not opened by then, or (with `stamp`, the press's own
    // time on the input clock, 0 for none) the press came within the delay
    // of the input that changed the control, however late the app read it,
    // or the press is part of a burst of its key (`inBurst`: a press of the
    // same key came within the double-click interval before it).
    static bool refusesKey(QObject* target, qint64 began, quint64 stamp = 0, bool inBurst = false);
    // The app's monotonic clock the gates count on (ms).
    static qint64 gateClock();
    // When a press began, on the clock bursts are judged on: its own
    // timestamp where the platform's follow real time (a press the app
    // reads late is still close to the one before it), else when the app
    // read it (gateClock()).
    static qint64 pressTime(const QInputEvent& event);
    // The same clock now.
    static qint64 pressTimeNow();
    // How close presses come to be one burst: the double-click interval.
    static int burstInterval();
    // The app handed the keyboard to `item` from `from` (it took the focus
    // for another reason than Tab or a pointer press on it, or was given it
    // again while it may stand for something else): to every gate over it,
    // and not over `from` as well (unless `from` is `item`), its control has
    // just shown.
    static void handed(QObject* item, QObject* from = nullptr);

signals:
    void controlChanged();
    void isOpenChanged();
    void reachableChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void noteChange();
    void noteMove();
    void fillParent();
    void watchPlace();
    void takeOrPass(QMouseEvent* event);
    bool covers(const QQuickItem* item) const;

    PressGate gate_;   // shown: the keys and the pointer
    PressGate moved_;  // moved or resized: the pointer only
    PressGate clicks_;  // the pointer's bursts, on pressTime()'s clock: never shown
    QPointer<QQuickItem> control_;  // unset: the parent
    qint64 changeStamp_ = -1;  // the input the last change answered, on the input clock; -1 for none
    qint64 moveStamp_ = -1;    // the same for the last move
    bool holding_ = false;  // a refused press whose release is still to come
    QList<QMetaObject::Connection> watches_;
    QTimer opening_;  // fires when the gate opens, for isOpen's watchers
    bool wasOpen_ = true;
    bool reachable_ = true;
};

}  // namespace kestrand::ui
