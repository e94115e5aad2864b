/*
 * Catches Tab presses at the window, before the focused item gets them, and chooses the next focus
 * itself by walking the window's focus chain. Both setScope and a window change of the scope lead
 * to watchWindow, which keeps the event filter on the window the scope is in now. eventFilter then
 * judges the key press and asks nextInside for the target.
 */
#include "app/ui/kit/TabFence.h"

#include <QKeyEvent>
#include <QQuickWindow>

namespace kestrand::ui {

namespace {

bool holds(const QQuickItem* scope, const QQuickItem* item) {
    return item && (item == scope || scope->isAncestorOf(item));
}

// One hidden or disabled ancestor is enough to take the scope out; Tab is then left to the window.
bool takesPart(const QQuickItem* scope) {
    for (const QQuickItem* item = scope; item; item = item->parentItem()) {
        if (!item->isVisible() || !item->isEnabled()) return false;
    }
    return true;
}

}  // namespace

TabFence::TabFence(QObject* parent) : QObject(parent) {}

TabFence::~TabFence() {
    if (window_) window_->removeEventFilter(this);
}

void TabFence::setScope(QQuickItem* scope) {
    if (scope_ == scope) return;
    // Otherwise window changes of the old scope would still call watchWindow.
    if (scope_) disconnect(windowConnection_);
    scope_ = scope;
    if (scope_) windowConnection_ = connect(scope_, &QQuickItem::windowChanged, this, &TabFence::watchWindow);
    watchWindow();
    emit scopeChanged();
}

void TabFence::watchWindow() {
    QQuickWindow* window = scope_ ? scope_->window() : nullptr;
    if (window == window_) return;
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (window_) window_->installEventFilter(this);
}

QQuickItem* TabFence::nextInside(QQuickItem* scope, QQuickItem* from, bool forward) {
    if (!scope || !from || !from->window()) return nullptr;
    // The window's chain is a ring: walk it until it comes back inside.
    QQuickItem* item = from;
    for (int step = 0; step < 100000; ++step) {
        item = item->nextItemInFocusChain(forward);
        // Back at the start, nothing else inside takes the focus: a control inside keeps it, while
        // the scope itself or an item outside gets no target.
        if (!item || item == from) return holds(scope, from) && from != scope ? from : nullptr;
        if (holds(scope, item) && item != scope) return item;
    }
    return nullptr;
}

bool TabFence::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || watched != window_ || !scope_) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    // Shift+Tab can arrive as Backtab or as Tab with Shift held.
    const bool backward = key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
    if (key->key() != Qt::Key_Tab && !backward) return false;
    QQuickItem* focused = window_->activeFocusItem();
    if (!holds(scope_, focused) || !takesPart(scope_)) return false;
    if (QQuickItem* next = nextInside(scope_, focused, !backward)) {
        next->forceActiveFocus(backward ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    }
    // Inside the dialog the key is spent either way: it never leaves.
    return true;
}

}  // namespace kestrand::ui
