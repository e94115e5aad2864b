#include "app/ui/kit/KeyboardFocus.h"

#include <QQuickWindow>
#include <QStringList>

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

bool KeyboardFocus::give(QQuickItem* item) {
    if (!shows(item)) return false;
    item->forceActiveFocus(Qt::OtherFocusReason);
    return true;
}

bool KeyboardFocus::giveFirst(QQuickItem* scope) { return give(firstIn(scope)); }

QString KeyboardFocus::placeOf(QQuickItem* scope, QQuickItem* item) {
    if (!scope || !item || !scope->isAncestorOf(item) || item->objectName().isEmpty()) return {};
    QStringList names;
    for (QQuickItem* it = item; it && it != scope; it = it->parentItem()) {
        if (!it->objectName().isEmpty()) names.prepend(it->objectName());
    }
    return names.join(QLatin1Char('/'));
}

QQuickItem* KeyboardFocus::findAt(QQuickItem* scope, const QString& place) {
    if (!scope || place.isEmpty()) return nullptr;
    const QString name = place.section(QLatin1Char('/'), -1);
    QList<QQuickItem*> todo = scope->childItems();
    while (!todo.isEmpty()) {
        QQuickItem* item = todo.takeFirst();
        if (item->objectName() == name && shows(item) && placeOf(scope, item) == place) return item;
        todo << item->childItems();
    }
    return nullptr;
}

}  // namespace kestrand::ui
