/*
 * Sends single key events to an item's window by one of two routes: press() and release() share
 * send(), which delivers before it returns, while viaShortcuts() hands the key to QTest. An item
 * that is null or in no window sends nothing.
 */
#include "support/KeyEvents.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickWindow>
#include <QTest>

#include "app/ui/kit/CommitGate.h"

namespace kestrand::ui::testing {

void KeyEvents::press(QQuickItem* item, int key, bool autoRepeat) { send(QEvent::KeyPress, item, key, autoRepeat); }

void KeyEvents::release(QQuickItem* item, int key, bool autoRepeat) { send(QEvent::KeyRelease, item, key, autoRepeat); }

void KeyEvents::viaShortcuts(QQuickItem* item, int key, bool isPress, bool autoRepeat) {
    if (!item || !item->window()) return;
    QString text;
    if (key == Qt::Key_Space) text = QStringLiteral(" ");
    if (key == Qt::Key_Return || key == Qt::Key_Enter) text = QStringLiteral("\r");
    // Qt's key codes in this range equal the ASCII codes, so Qt::Key_A (65) types "A"; keys such
    // as Escape or the arrows keep an empty text.
    if (key > Qt::Key_Space && key <= Qt::Key_AsciiTilde) text = QString(QChar(key));
    QTest::simulateEvent(item->window(), isPress, key, Qt::NoModifier, text, autoRepeat);
}

int KeyEvents::gateDelay() const { return CommitGate::openDelay(); }

void KeyEvents::send(QEvent::Type type, QQuickItem* item, int key, bool autoRepeat) {
    if (!item || !item->window()) return;
    QString text;
    if (key == Qt::Key_Space) text = QStringLiteral(" ");
    if (key == Qt::Key_Return) text = QStringLiteral("\r");
    QKeyEvent event(type, key, Qt::NoModifier, text, autoRepeat);
    QCoreApplication::sendEvent(item->window(), &event);
}

}  // namespace kestrand::ui::testing
