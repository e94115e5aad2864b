#include "app/ui/kit/PressGuard.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>

#include "app/ui/kit/InputClock.h"

namespace kestrand::ui {

PressGuard::PressGuard(QQuickItem* parent) : QQuickItem(parent) {
    setAcceptedMouseButtons(Qt::AllButtons);
    setZ(1000);
    noteChange();
}

bool PressGuard::isRefusing() const {
    return since_.isValid() && since_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

bool PressGuard::isRefusing(quint64 pressStamp) const {
    if (isRefusing()) return true;
    if (changeStamp_ < 0 || pressStamp == 0) return false;
    return static_cast<qint64>(pressStamp) < changeStamp_ + QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

void PressGuard::componentComplete() {
    QQuickItem::componentComplete();
    fillParent();
    watchPlace();
    noteChange();
}

void PressGuard::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    switch (change) {
    case ItemParentHasChanged:
        fillParent();
        watchPlace();
        noteChange();
        break;
    case ItemSceneChange:
        if (value.window) noteChange();
        break;
    case ItemVisibleHasChanged:
    case ItemEnabledHasChanged:
        if (value.boolValue) noteChange();
        break;
    default:
        break;
    }
}

void PressGuard::noteChange() {
    since_.start();
    // A change right after a click is its answer: that click's time on the
    // pointer's clock starts the interval there too.
    changeStamp_ = InputClock::shared()->recentStamp(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

void PressGuard::fillParent() {
    QQuickItem* control = parentItem();
    if (!control) return;
    setPosition(QPointF(0, 0));
    setSize(control->size());
}

// The control's place in the window follows its own position and size and
// the position of every item it sits in (a row that reflows, a view that
// scrolls); a change anywhere along that chain moves it under the pointer.
void PressGuard::watchPlace() {
    for (const auto& watch : watches_) disconnect(watch);
    watches_.clear();
    QQuickItem* control = parentItem();
    if (!control) return;
    const auto resize = [this] {
        fillParent();
        noteChange();
    };
    watches_ << connect(control, &QQuickItem::widthChanged, this, resize);
    watches_ << connect(control, &QQuickItem::heightChanged, this, resize);
    for (QQuickItem* item = control; item; item = item->parentItem()) {
        watches_ << connect(item, &QQuickItem::xChanged, this, &PressGuard::noteChange);
        watches_ << connect(item, &QQuickItem::yChanged, this, &PressGuard::noteChange);
        watches_ << connect(item, &QQuickItem::parentChanged, this, [this] {
            watchPlace();
            noteChange();
        });
    }
}

void PressGuard::takeOrPass(QMouseEvent* event) {
    // A dropped press keeps its double click, moves and release here too,
    // so none of them reaches the control.
    if (holding_ || isRefusing()) {
        event->accept();
    } else {
        event->ignore();
    }
}

void PressGuard::mousePressEvent(QMouseEvent* event) {
    holding_ = isRefusing(event->timestamp());
    takeOrPass(event);
}

void PressGuard::mouseDoubleClickEvent(QMouseEvent* event) { takeOrPass(event); }

void PressGuard::mouseMoveEvent(QMouseEvent* event) { takeOrPass(event); }

void PressGuard::mouseReleaseEvent(QMouseEvent* event) {
    takeOrPass(event);
    holding_ = false;
}

}  // namespace kestrand::ui
