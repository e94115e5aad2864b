#include "app/ui/kit/FocusInView.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>

#include "app/ui/kit/KeyboardUse.h"

namespace kestrand::ui {

namespace {

// The new position of a view whose visible span is [at, at + length] so
// that [from, to] shows, within the content's [low, high] range of positions.
qreal revealed(qreal at, qreal length, qreal from, qreal to, qreal low, qreal high) {
    qreal next = at;
    if (to - from > length || from < at) {
        next = from;
    } else if (to > at + length) {
        next = to - length;
    }
    return std::clamp(next, low, std::max(low, high));
}

void revealIn(QQuickItem* flickable, QQuickItem* item, qreal margin) {
    QQuickItem* content = flickable->property("contentItem").value<QQuickItem*>();
    if (!content) return;
    const QRectF place = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()))
                             .adjusted(-margin, -margin, margin, margin);
    const auto axis = [&](const char* at, const char* origin, const char* size, const char* before,
                          const char* after, qreal length, qreal from, qreal to) {
        const qreal low = flickable->property(origin).toReal() - flickable->property(before).toReal();
        const qreal high = flickable->property(origin).toReal() + flickable->property(size).toReal() +
                           flickable->property(after).toReal() - length;
        const qreal now = flickable->property(at).toReal();
        const qreal next = revealed(now, length, from, to, low, high);
        if (next != now) flickable->setProperty(at, next);
    };
    axis("contentY", "originY", "contentHeight", "topMargin", "bottomMargin", flickable->height(), place.top(),
         place.bottom());
    axis("contentX", "originX", "contentWidth", "leftMargin", "rightMargin", flickable->width(), place.left(),
         place.right());
}

bool movedByKeyboard(const QQuickItem& item, Qt::FocusReason reason) {
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) return true;
    // A screen that hands the keyboard on after a key (a form closes, a row
    // goes) shows where it went; a control alone, never a scope or a view.
    return reason == Qt::OtherFocusReason && item.activeFocusOnTab() && KeyboardUse::shared()->isActive();
}

}  // namespace

FocusInView* FocusInView::install() {
    static FocusInView* instance = [] {
        auto* monitor = new FocusInView(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(monitor);
        return monitor;
    }();
    return instance;
}

void FocusInView::reveal(QQuickItem* item, qreal margin) {
    if (!item) return;
    // Positioners and bindings lay out on the next frame; the item's place
    // and the view's content size are read once they are settled.
    for (QQuickItem* it = item; it; it = it->parentItem()) it->ensurePolished();
    for (QQuickItem* it = item->parentItem(); it; it = it->parentItem()) {
        if (it->inherits("QQuickFlickable")) revealIn(it, item, margin);
    }
}

bool FocusInView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::FocusIn) return false;
    auto* item = qobject_cast<QQuickItem*>(watched);
    if (!item || !item->window() || item->window()->activeFocusItem() != item) return false;
    if (movedByKeyboard(*item, static_cast<QFocusEvent*>(event)->reason())) reveal(item);
    return false;
}

}  // namespace kestrand::ui
