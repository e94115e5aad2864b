#include "app/ui/kit/ReturnPress.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include "app/ui/kit/KeyTracker.h"

namespace kestrand::ui {

ReturnPress::ReturnPress(QObject* parent) : QObject(parent) { KeyTracker::shared(); }

void ReturnPress::setButton(QQuickItem* button) {
    if (button_ == button) return;
    if (button_) button_->removeEventFilter(this);
    button_ = button;
    pressingKey_ = 0;
    if (button_) button_->installEventFilter(this);
    emit buttonChanged();
}

void ReturnPress::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    emit enabledChanged();
}

bool ReturnPress::isReturn(const QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (event.key() == Qt::Key_Return) return modifiers == Qt::NoModifier;
    if (event.key() == Qt::Key_Enter) return (modifiers & ~Qt::KeypadModifier) == Qt::NoModifier;
    return false;
}

bool ReturnPress::takes() const { return enabled_ && button_ && button_->isEnabled() && button_->isVisible(); }

bool ReturnPress::eventFilter(QObject* watched, QEvent* event) {
    if (watched != button_) return false;
    if (event->type() == QEvent::KeyPress) return press(*static_cast<QKeyEvent*>(event));
    if (event->type() == QEvent::KeyRelease) return release(*static_cast<QKeyEvent*>(event));
    return false;
}

bool ReturnPress::press(QKeyEvent& event) {
    if (isHeldSpace(event)) return true;
    if (!isReturn(event) || !takes()) return false;
    event.accept();
    // A press that only repeats a held key (also one the platform left
    // unflagged) presses nothing: the key was not pressed on this button.
    if (!KeyTracker::shared()->isFreshPress(event)) return true;
    pressingKey_ = event.key();
    sendSpace(event);
    return true;
}

// The release of the key that pressed, whatever modifiers came meanwhile;
// a repeat's release keeps the button down.
bool ReturnPress::release(QKeyEvent& event) {
    if (isHeldSpace(event)) return true;
    if (pressingKey_ == 0 || event.key() != pressingKey_) return false;
    event.accept();
    if (event.isAutoRepeat()) return true;
    pressingKey_ = 0;
    sendSpace(event);
    return true;
}

// The template clicks on every repeated release of a held Space; the
// button stays down until the real release instead, so a held key clicks once.
bool ReturnPress::isHeldSpace(QKeyEvent& event) const {
    if (event.key() != Qt::Key_Space || !takes()) return false;
    const bool repeat = event.type() == QEvent::KeyPress ? !KeyTracker::shared()->isFreshPress(event)
                                                         : event.isAutoRepeat();
    if (!repeat) return false;
    event.accept();
    return true;
}

void ReturnPress::sendSpace(QKeyEvent& event) {
    QKeyEvent space(event.type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(button_, &space);
    event.setAccepted(space.isAccepted());
}

}  // namespace kestrand::ui
