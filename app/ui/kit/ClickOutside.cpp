/*
 * Watches the whole application for mouse presses and takes the focus from a text item when a left
 * press lands outside it. The filter returns false in every case, so the press still reaches its
 * target.
 */
#include "app/ui/kit/ClickOutside.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace kestrand::ui {

ClickOutside* ClickOutside::install() {
    // The initialiser runs once, so later calls add no second filter. The application object must
    // exist before the first call.
    static ClickOutside* instance = [] {
        auto* monitor = new ClickOutside(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(monitor);
        return monitor;
    }();
    return instance;
}

bool ClickOutside::endEditing(QQuickWindow& window, const QMouseEvent& press) {
    if (press.button() != Qt::LeftButton) return false;
    QQuickItem* editing = window.activeFocusItem();
    // inherits() also matches derived types, such as the text fields of Qt Quick Controls.
    if (!editing || !(editing->inherits("QQuickTextInput") || editing->inherits("QQuickTextEdit"))) return false;
    const QPointF local = editing->mapFromScene(press.scenePosition());
    if (editing->contains(local)) return false;
    editing->setFocus(false);
    return true;
}

bool ClickOutside::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        if (auto* window = qobject_cast<QQuickWindow*>(watched)) {
            endEditing(*window, *static_cast<QMouseEvent*>(event));
        }
    }
    return false;
}

}  // namespace kestrand::ui
