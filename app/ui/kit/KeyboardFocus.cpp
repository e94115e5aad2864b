#include "app/ui/kit/KeyboardFocus.h"

#include <QQuickWindow>

#include "app/ui/kit/TabFence.h"

namespace kestrand::ui {

KeyboardFocus::KeyboardFocus(QObject* parent) : QObject(parent) {}

bool KeyboardFocus::shows(QQuickItem* item) {
    if (!item || !item->window()) return false;
    for (QQuickItem* it = item; it; it = it->parentItem()) {
        if (!it->isVisible() || !it->isEnabled()) return false;
    }
    return true;
}

QQuickItem* KeyboardFocus::firstIn(QQuickItem* scope) {
    if (!shows(scope)) return nullptr;
    QQuickItem* first = TabFence::nextInside(scope, scope, true);
    return shows(first) ? first : nullptr;
}

bool KeyboardFocus::isLost(QQuickItem* anyItem) {
    if (!anyItem || !anyItem->window()) return false;
    QQuickItem* focused = anyItem->window()->activeFocusItem();
    if (!focused || focused == anyItem->window()->contentItem()) return true;
    return !shows(focused) || !focused->activeFocusOnTab();
}

bool KeyboardFocus::isWithinOrLost(QQuickItem* scope) {
    if (!scope || !scope->window()) return false;
    QQuickItem* focused = scope->window()->activeFocusItem();
    return (focused && (focused == scope || scope->isAncestorOf(focused))) || isLost(scope);
}

bool KeyboardFocus::isWithinOrNowhere(QQuickItem* scope) {
    if (!scope || !scope->window()) return false;
    QQuickItem* focused = scope->window()->activeFocusItem();
    if (!focused || focused == scope->window()->contentItem()) return true;
    return focused == scope || scope->isAncestorOf(focused);
}

bool KeyboardFocus::give(QQuickItem* item) {
    if (!shows(item)) return false;
    item->forceActiveFocus(Qt::OtherFocusReason);
    return true;
}

bool KeyboardFocus::giveFirst(QQuickItem* scope) { return give(firstIn(scope)); }
}  // namespace kestrand::ui
