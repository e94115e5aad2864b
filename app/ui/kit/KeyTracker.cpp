#include "app/ui/kit/KeyTracker.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>

namespace kestrand::ui {

namespace {

// The physical key: the platform's code where it gives one (X11 pairs a
// repeat's release and press by it), else Qt's key.
int physicalKey(const QKeyEvent& event) {
    return event.nativeScanCode() != 0 ? static_cast<int>(event.nativeScanCode()) : -event.key();
}

// Whether the focus is in a field that takes typed text.
bool focusTakesText() {
    QObject* focus = QGuiApplication::focusObject();
    if (!focus) return false;
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(focus, &query);
    return query.value(Qt::ImEnabled).toBool();
}

}  // namespace

// Long enough for the press that the X server wrote with the release.
constexpr int releaseWaitMs = 50;

KeyTracker::KeyTracker(QObject* parent) : QObject(parent) {
    releaseWait_.setSingleShot(true);
    releaseWait_.setInterval(releaseWaitMs);
    connect(&releaseWait_, &QTimer::timeout, this, &KeyTracker::sendHeldRelease);
    if (parent) parent->installEventFilter(this);
}

KeyTracker* KeyTracker::shared() {
    static KeyTracker* instance = new KeyTracker(QCoreApplication::instance());
    return instance;
}

bool KeyTracker::isPressingKey(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

bool KeyTracker::isFreshPress(const QKeyEvent& event) const {
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat()) return false;
    return holds_.latest(physicalKey(event)) == KeyHolds::Press::fresh;
}

bool KeyTracker::eventFilter(QObject* watched, QEvent* event) {
    // Every window sees the event first; items see it again afterwards.
    if (sending_ || !watched->isWindowType()) return false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return judge(watched, *static_cast<QKeyEvent*>(event));
    case QEvent::FocusOut:
        holds_.clear();
        return false;
    default:
        return false;
    }
}

// Notes the event; swallows a repeat of a pressing key and holds back a
// platform's release of one until its pair's press could have come.
bool KeyTracker::judge(QObject* window, QKeyEvent& event) {
    const int key = physicalKey(event);
    // Only a platform's events (with a native code) carry the X server's
    // time; a synthetic one's time is whenever it was made, and two made in
    // one millisecond are no pair.
    const auto time = event.nativeScanCode() != 0 ? static_cast<std::uint64_t>(event.timestamp()) : 0;
    const bool pressing = isPressingKey(event.key()) && !(event.key() == Qt::Key_Space && focusTakesText());
    bool repeat = event.isAutoRepeat();
    if (event.type() == QEvent::KeyPress) {
        repeat = holds_.press(key, time, event.isAutoRepeat()) == KeyHolds::Press::repeat;
        const bool pairsHeldRelease = heldRelease_ && physicalKey(*heldRelease_) == key && repeat;
        if (pairsHeldRelease) {
            releaseWait_.stop();
            heldRelease_.reset();
        }
    } else {
        holds_.release(key, time, event.isAutoRepeat());
    }
    // Events keep their order: a waiting release goes before any other.
    if (heldRelease_) sendHeldRelease();
    if (!pressing) return false;
    if (repeat) {
        event.accept();
        return true;
    }
    // Synthetic events (no platform code) come one by one, never in pairs.
    if (event.type() == QEvent::KeyRelease && event.nativeScanCode() != 0) {
        holdRelease(window, event);
        event.accept();
        return true;
    }
    return false;
}

void KeyTracker::holdRelease(QObject* window, const QKeyEvent& event) {
    heldRelease_ = std::make_unique<QKeyEvent>(event.type(), event.key(), event.modifiers(), event.nativeScanCode(),
                                               event.nativeVirtualKey(), event.nativeModifiers(), event.text(),
                                               false, event.count(), event.device());
    heldRelease_->setTimestamp(event.timestamp());
    releaseWindow_ = window;
    releaseWait_.start();
}

void KeyTracker::sendHeldRelease() {
    releaseWait_.stop();
    const std::unique_ptr<QKeyEvent> release = std::move(heldRelease_);
    if (!release || !releaseWindow_) return;
    sending_ = true;
    QCoreApplication::sendEvent(releaseWindow_, release.get());
    sending_ = false;
}

}  // namespace kestrand::ui
