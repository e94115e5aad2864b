#pragma once
// The app's one judge of held keys. An event filter on the application: it
// sees every key event as its window receives it, before any item, and
// feeds KeyHolds. A held Return, Enter or Space acts once: their repeats
// (flagged, or judged so by KeyHolds when the platform left them unflagged)
// never reach an item, so a question, a menu or any popup that opens while
// the key is held waits for a press that began after it opened. Space
// repeats still reach a text field, where they type.
// A release of one of those keys from the platform (an X11 release that
// came unflagged) waits a moment before it goes on: when its key's press
// follows with the same timestamp, the pair was a repeat and neither goes
// on, so a held key acts once, on its real release.
// A fresh press of one of those keys that a commit gate refuses (see
// CommitGate: the focused control, or an item it sits in, showed too
// recently) goes nowhere either, nor do its releases; and so does a press
// on a gated control that comes in a burst of pressing keys (PressGate:
// within the double-click interval of the previous fresh press of any of
// them, by their own timestamps), wherever the earlier presses landed:
// quick taps act at most once, also when the first opened a question, and
// also when they alternate Return, Enter and Space.
// Shortcuts are matched before any window or item sees the press, through
// a ShortcutOverride event sent to the focused object: the tracker takes
// that event for every repeat of any key and for every refused press, so
// no shortcut ever acts on them; the press then comes as a key event and
// is stopped like any other. A held Escape's repeats are stopped too, so
// a held key never closes one surface after another.
// Controls that act on keys of their own ask isFreshPress().

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <memory>

#include "app/ui/kit/KeyHolds.h"
#include "app/ui/kit/PressGate.h"

class QKeyEvent;

namespace kestrand::ui {

class KeyTracker : public QObject {
    Q_OBJECT

public:
    // Made and installed on the application on first use.
    static KeyTracker* shared();

    // Whether the press began a press of its key (not a repeat).
    bool isFreshPress(const QKeyEvent& event) const;
    // The press of Return, Enter or Space whose shortcuts are being matched
    // right now: its time on the input clock (InputClock), 0 when none. A
    // committing shortcut's gate compares it with the input that last
    // changed its control.
    quint64 matchingStamp() const { return matchingStamp_; }

    // Whether a press of any key that presses buttons, made now, would fall
    // in the burst of the previous such press (what a control that is ready
    // for a deliberate press waits out).
    bool isInBurstNow() const;

    // Return, Enter and Space: the keys that press buttons.
    static bool isPressingKey(int key);
    // The keys whose repeats reach no item: the pressing keys and Escape.
    static bool isOneShotKey(int key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit KeyTracker(QObject* parent);
    bool judge(QObject* window, QKeyEvent& event);
    // A press's ShortcutOverride: taken (accepted) when no shortcut may act.
    bool judgeOverride(QKeyEvent& event);
    // Whether this key event, on the focused object, presses buttons.
    static bool isPressing(const QKeyEvent& event);
    // Notes a fresh press of a pressing key in the keys' burst, once per
    // press (its ShortcutOverride and then the press itself may both ask):
    // whether an earlier press of any pressing key came within the interval.
    bool noteBurst(const QKeyEvent& event);
    void holdRelease(QObject* window, const QKeyEvent& event);
    // Sends the waiting release on to its window (now, before any later event).
    void sendHeldRelease();

    KeyHolds holds_;
    QPointer<QObject> releaseWindow_;
    std::unique_ptr<QKeyEvent> heldRelease_;
    QTimer releaseWait_;
    bool sending_ = false;
    QSet<int> refused_;  // keys whose press a gate refused, until their next fresh press
    quint64 matchingStamp_ = 0;
    // One for all pressing keys, so that alternating them is still one
    // burst; never shown, so only the burst counts.
    PressGate burst_;
    // The press noted at its ShortcutOverride, until it comes as a key event
    // (or a shortcut took it and the app is back in its event loop).
    bool noted_ = false;
    int notedKey_ = 0;
    quint64 notedTime_ = 0;
    bool notedInBurst_ = false;
};

}  // namespace kestrand::ui
