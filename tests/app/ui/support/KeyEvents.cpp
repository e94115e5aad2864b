#include "support/KeyEvents.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickWindow>

namespace kestrand::ui::testing {

void KeyEvents::press(QQuickItem* item, int key, bool autoRepeat) { send(QEvent::KeyPress, item, key, autoRepeat); }

void KeyEvents::release(QQuickItem* item, int key, bool autoRepeat) { send(QEvent::KeyRelease, item, key, autoRepeat); }

void KeyEvents::send(QEvent::Type type, QQuickItem* item, int key, bool autoRepeat) {
    if (!item || !item->window()) return;
    QString text;
    if (key == Qt::Key_Space) text = QStringLiteral(" ");
    if (key == Qt::Key_Return) text = QStringLiteral("\r");
    QKeyEvent event(type, key, Qt::NoModifier, text, autoRepeat);
    QCoreApplication::sendEvent(item->window(), &event);
}

}  // namespace kestrand::ui::testing
