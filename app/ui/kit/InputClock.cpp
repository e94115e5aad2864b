#include "app/ui/kit/InputClock.h"

#include <QCoreApplication>
#include <QInputEvent>

namespace kestrand::ui {

InputClock::InputClock(QObject* parent) : QObject(parent) {
    if (parent) parent->installEventFilter(this);
}

InputClock* InputClock::shared() {
    static InputClock* instance = new InputClock(QCoreApplication::instance());
    return instance;
}

qint64 InputClock::now() const { return latest_ < 0 ? -1 : latest_ + since_.elapsed(); }

bool InputClock::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWindowType()) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto stamp = static_cast<qint64>(static_cast<QInputEvent*>(event)->timestamp());
        // Only forward: a clock that never runs back.
        if (stamp > 0 && stamp >= now()) {
            latest_ = stamp;
            since_.start();
        }
        break;
    }
    default:
        break;
    }
    return false;
}

}  // namespace kestrand::ui
