/*
 * Answers where a window's keyboard rests and moves it to another item. shows(), a walk up the
 * parents, is the test behind firstIn(), isLost() and give(); giveFirst() passes what firstIn()
 * finds to give(). Nothing is stored: focus is read from the item's window at each call.
 */
#include "app/ui/kit/KeyboardFocus.h"

#include <QGuiApplication>
#include <QQuickWindow>

#include "app/ui/kit/CommitGate.h"
#include "app/ui/kit/FocusInView.h"
#include "app/ui/kit/KeyboardUse.h"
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
    // shows() is false for null, so a null result from the chain also comes back as null.
    return shows(first) ? first : nullptr;
}

bool KeyboardFocus::isLost(QQuickItem* anyItem) {
    if (!anyItem || !anyItem->window()) return false;
    QQuickItem* focused = anyItem->window()->activeFocusItem();
    if (!focused || focused == anyItem->window()->contentItem()) return true;
    // A visible, enabled item still counts as lost when Tab does not stop on it.
    return !shows(focused) || !focused->activeFocusOnTab();
}

bool KeyboardFocus::isWithinOrLost(QQuickItem* scope) {
    if (!scope || !scope->window()) return false;
    QQuickItem* focused = scope->window()->activeFocusItem();
    // The first test does not ask shows(): a hidden focused item inside the scope counts as well.
    // isLost() uses the scope only to reach its window.
    return (focused && (focused == scope || scope->isAncestorOf(focused))) || isLost(scope);
}

bool KeyboardFocus::isWithinOrNowhere(QQuickItem* scope) {
    if (!scope || !scope->window()) return false;
    QQuickItem* focused = scope->window()->activeFocusItem();
    // Narrower than isLost(): a hidden or disabled focused item outside the scope gives false
    // here, but true there.
    if (!focused || focused == scope->window()->contentItem()) return true;
    return focused == scope || scope->isAncestorOf(focused);
}

bool KeyboardFocus::give(QQuickItem* item) {
    if (!shows(item)) return false;
    // Given again, the control may stand for something else now (a row
    // that closed up under the keyboard): its gate counts it as new either way.
    const bool had = item->hasActiveFocus();
    // `had` is read before this call, because afterwards a newly focused item would look the same
    // as one that held the keyboard all along.
    item->forceActiveFocus(Qt::OtherFocusReason);
    if (had) CommitGate::handed(item);
    return true;
}

bool KeyboardFocus::giveFirst(QQuickItem* scope) { return give(firstIn(scope)); }
void KeyboardFocus::keepInSight(QQuickItem* item) {
    if (!item || !item->hasActiveFocus() || !KeyboardUse::shared()->isActive()) return;
    FocusInView::reveal(item);
}

}  // namespace kestrand::ui
