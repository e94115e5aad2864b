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
// Controls that act on keys of their own ask isFreshPress().

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

#include "app/ui/kit/KeyHolds.h"

class QKeyEvent;

namespace kestrand::ui {

class KeyTracker : public QObject {
    Q_OBJECT

public:
    // Made and installed on the application on first use.
    static KeyTracker* shared();

    // Whether the press began a press of its key (not a repeat).
    bool isFreshPress(const QKeyEvent& event) const;

    // Return, Enter and Space: the keys that press buttons.
    static bool isPressingKey(int key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit KeyTracker(QObject* parent);
    bool judge(QObject* window, QKeyEvent& event);
    void holdRelease(QObject* window, const QKeyEvent& event);
    // Sends the waiting release on to its window (now, before any later event).
    void sendHeldRelease();

    KeyHolds holds_;
    QPointer<QObject> releaseWindow_;
    std::unique_ptr<QKeyEvent> heldRelease_;
    QTimer releaseWait_;
    bool sending_ = false;
};

}  // namespace kestrand::ui
