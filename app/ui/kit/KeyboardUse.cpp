/*
 * Keeps one flag that follows the latest key or mouse press to reach a window of the app. The
 * filter sits on the application object, passes window-level events to noteEvent() and lets every
 * event go on; isActiveChanged is emitted only when the flag flips.
 */
#include "app/ui/kit/KeyboardUse.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QKeyEvent>
#include <QMouseEvent>

namespace kestrand::ui {

KeyboardUse::KeyboardUse(QObject* parent) : QObject(parent) {
    if (parent) parent->installEventFilter(this);
}

KeyboardUse* KeyboardUse::shared() {
    // Built once, on the first call, so the application object must exist by then: with a null
    // parent the constructor installs no filter, and no later call would add one.
    static KeyboardUse* instance = new KeyboardUse(QCoreApplication::instance());
    return instance;
}

KeyboardUse* KeyboardUse::create(QQmlEngine*, QJSEngine*) {
    auto* instance = shared();
    // The object is shared with C++ callers; without this the QML engine would take ownership and
    // could delete it.
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

void KeyboardUse::noteEvent(const QEvent* event) {
    bool next = active_;
    switch (event->type()) {
    case QEvent::KeyPress:
        // A modifier alone (Shift held before a click) is no keyboard use.
        switch (static_cast<const QKeyEvent*>(event)->key()) {
        case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_Meta:
        case Qt::Key_AltGr: case Qt::Key_CapsLock: case Qt::Key_Super_L: case Qt::Key_Super_R:
            return;
        default:
            next = true;
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto button = static_cast<const QMouseEvent*>(event)->button();
        // Other buttons, such as the middle one, leave `next` equal to active_, so nothing is
        // emitted.
        if (button == Qt::LeftButton || button == Qt::RightButton) next = false;
        break;
    }
    default:
        return;
    }
    if (next == active_) return;
    active_ = next;
    emit isActiveChanged();
}

bool KeyboardUse::eventFilter(QObject* watched, QEvent* event) {
    // Every window sees the event first; items see it again afterwards.
    if (watched->isWindowType()) noteEvent(event);
    return false;
}

}  // namespace kestrand::ui
