#pragma once
// Key events one at a time, as the system sends them, for the Quick Tests
// (import Kestrand.Fixtures; KeyEvents { id: keys }). QtTest's own key
// presses are never auto-repeated; these can be, as the system sends a
// held key: a press, then repeated presses and releases marked as
// auto-repeat, then the last release.
//
//   keys.press(item, Qt.Key_Space, false); keys.press(item, Qt.Key_Space, true)
//   keys.release(item, Qt.Key_Space, false)
//
// press() and release() go straight to the window, as the platform's event
// would after the shortcuts had passed it by; viaShortcuts() goes the whole
// way the platform's does, the shortcuts first (a repeat included).

#include <QObject>
#include <QQuickItem>

namespace kestrand::ui::testing {

class KeyEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Sent to the window of `item`, which hands it to its focused control.
    Q_INVOKABLE void press(QQuickItem* item, int key, bool autoRepeat);
    Q_INVOKABLE void release(QQuickItem* item, int key, bool autoRepeat);
    Q_INVOKABLE void viaShortcuts(QQuickItem* item, int key, bool isPress, bool autoRepeat);
    // How long a committing control stays inert after it shows (ms): a
    // test waits this long before a press meant to act on it.
    Q_INVOKABLE int gateDelay() const;

private:
    void send(QEvent::Type type, QQuickItem* item, int key, bool autoRepeat);
};

}  // namespace kestrand::ui::testing
