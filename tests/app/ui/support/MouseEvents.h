#pragma once
// Mouse events one at a time, as the system sends them, for the Quick
// Tests (import Kestrand.Fixtures; MouseEvents { id: mouse }). QtTest's
// own presses never make a double click out of two presses, and its
// double click runs without a turn of the event loop between its presses;
// with these a test can let an answer arrive between the two halves of a
// double click:
//
//   mouse.press(item, x, y); mouse.release(item, x, y)
//   ...the answer arrives, the screen redraws...
//   mouse.press(item, x, y); mouse.doubleClick(item, x, y); mouse.release(item, x, y)

#include <QObject>
#include <QQuickItem>

namespace kestrand::ui::testing {

class MouseEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // At (x, y) in the item's coordinates, with the left button.
    Q_INVOKABLE void press(QQuickItem* item, qreal x, qreal y);
    Q_INVOKABLE void doubleClick(QQuickItem* item, qreal x, qreal y);
    Q_INVOKABLE void release(QQuickItem* item, qreal x, qreal y);

private:
    void send(QEvent::Type type, QQuickItem* item, qreal x, qreal y);

    quint64 timestamp_ = 1;
};

}  // namespace kestrand::ui::testing
