/*
 * Turns a point in an item into a left-button event for the item's window, delivered before the
 * call returns; press, double click and release share one timestamp that moves forward with each
 * event sent.
 */
#include "support/MouseEvents.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QQuickWindow>

namespace kestrand::ui::testing {

void MouseEvents::press(QQuickItem* item, qreal x, qreal y) { send(QEvent::MouseButtonPress, item, x, y); }

void MouseEvents::doubleClick(QQuickItem* item, qreal x, qreal y) { send(QEvent::MouseButtonDblClick, item, x, y); }

void MouseEvents::release(QQuickItem* item, qreal x, qreal y) { send(QEvent::MouseButtonRelease, item, x, y); }

void MouseEvents::send(QEvent::Type type, QQuickItem* item, qreal x, qreal y) {
    if (!item || !item->window()) return;
    QQuickWindow* window = item->window();
    const QPointF scene = item->mapToScene(QPointF(x, y));
    const QPointF global = window->mapToGlobal(scene);
    // The event carries the buttons still down after it, so a release reports none while a press
    // or double click reports the left one.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, scene, scene, global, Qt::LeftButton, held, Qt::NoModifier);
    // A few milliseconds apart, well within the double-click interval.
    timestamp_ += 10;
    event.setTimestamp(timestamp_);
    QCoreApplication::sendEvent(window, &event);
}

}  // namespace kestrand::ui::testing
