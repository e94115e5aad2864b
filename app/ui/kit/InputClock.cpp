#include "app/ui/kit/InputClock.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>

namespace kestrand::ui {

InputClock::InputClock(QObject* parent) : QObject(parent) {
    const QString platform = QGuiApplication::platformName();
    followsTime_ = platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
    if (parent) parent->installEventFilter(this);
}

InputClock* InputClock::shared() {
    static InputClock* instance = new InputClock(QCoreApplication::instance());
    return instance;
}

qint64 InputClock::recentStamp(int withinMs) const {
    return followsTime_ && latest_ >= 0 && since_.elapsed() < withinMs ? latest_ : -1;
}

qint64 InputClock::stampNow() const { return followsTime_ && latest_ >= 0 ? latest_ + since_.elapsed() : -1; }

quint64 InputClock::stampOf(const QInputEvent& event) const {
    return followsTime_ ? static_cast<quint64>(event.timestamp()) : 0;
}

// Every window sees the event first; items see it again afterwards. The
// display server stamps the pointer's and the keyboard's events on one
// clock (X11's server time, a Wayland compositor's).
bool InputClock::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWindowType()) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto stamp = static_cast<qint64>(static_cast<QInputEvent*>(event)->timestamp());
        if (stamp > 0) {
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
